/*
 * Turns single lines of the account files into field structs and back. Each parser splits the line
 * on colons with splitFields, checks the field count, converts numeric fields with parseDecimal,
 * and fails quietly with an error code instead of logging. Each formatter builds the matching line
 * from plain values, so a formatted passwd or shadow line parses again with the same field count.
 * colonCoded adapts the C colon coders to std::string.
 */
#include "user/user_lines.h"

#include <stdio.h>

#include <zolt/str.h>

#include "common/fail.h"
#include "account/account_file.h"

namespace zolt::user {

using account::parseDecimal;
using account::splitFields;

bool parsePasswd(std::string_view line, PasswdFields &out)
{
    const auto fields = splitFields(line);
    if (fields.size() != 7) return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    // The field count is checked first, then the name, so an empty name in a seven-field line
    // reports SLIB_E_USERREC even when uid or gid are bad too. Example:
    // "bob:x:1026:100:Bob:/home/bob:/bin/sh" gives uid 1026 and gid 100.
    if (fields[0].empty()) return ZOLT_FAIL_QUIET(false, SLIB_E_USERREC);
    if (!parseDecimal(fields[2], out.uid) || !parseDecimal(fields[3], out.gid)) return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    out.name = fields[0];
    out.password = fields[1];
    out.desc = fields[4];
    out.home = fields[5];
    out.shell = fields[6];
    return true;
}

std::string formatPasswd(std::string_view name, long uid, long gid, std::string_view desc, std::string_view home,
                         std::string_view shell)
{
    std::string line(name);
    line += ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + ":";
    line.append(desc).append(":").append(home).append(":").append(shell);
    return line;
}

std::string domainPasswd(std::string_view name) { return std::string(name) + ":x:-1:-1:::"; }

bool parseShadow(std::string_view line, ShadowFields &out)
{
    const auto fields = splitFields(line);
    if (fields.size() != 9) return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    long *numbers[] = {&out.lastChange, &out.minAge, &out.maxAge, &out.warn, &out.inactive, &out.expire, &out.flag};
    for (size_t i = 0; i < 7; ++i) {
        const std::string_view field = fields[2 + i];
        // fields[2..8] map in order onto the seven numbers; an empty field becomes -1, except the
        // last one (flag), which becomes 0.
        if (field.empty()) *numbers[i] = i == 6 ? 0 : -1;
        else if (!parseDecimal(field, *numbers[i])) return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    }
    out.name = fields[0];
    out.password = fields[1];
    return true;
}

std::string formatShadow(std::string_view name, std::string_view password, long lastChange, bool cannotChange,
                         long expire)
{
    std::string line(name);
    line.append(":").append(password);
    // With cannotChange the minimum age is 100000, above the fixed maximum 99999, which getUser
    // reads back as "cannot change". Example: "bob", day 19000, false, expire -1 gives
    // "bob:<pw>:19000:0:99999:7:::", nine fields.
    line += ":" + std::to_string(lastChange) + ":" + (cannotChange ? "100000" : "0") + ":99999:7::";
    if (expire >= 0) line += std::to_string(expire);
    return line + ":";
}

std::string formatUserConf(std::string_view name, int privilege, std::string_view mail)
{
    return std::string(name) + ":" + std::to_string(privilege) + ":" + std::string(mail);
}

bool parseUserConf(std::string_view value, int &privilege, std::string &mail, bool &hasMail)
{
    const size_t first = value.find(':');
    if (first == std::string_view::npos) return ZOLT_FAIL_QUIET(false, SLIB_E_FORMAT);
    const size_t second = value.find(':', first + 1);
    long number = 0;
    // A non-decimal privilege reads as 0 rather than failing, and the name before the first colon
    // is ignored. Mail is everything after the second colon, colons included: "bob:2:" gives
    // privilege 2, hasMail true and an empty mail, while "bob:2" gives hasMail false.
    if (!parseDecimal(value.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1), number))
        number = 0;
    privilege = static_cast<int>(number);
    hasMail = second != std::string_view::npos;
    mail = hasMail ? std::string(value.substr(second + 1)) : std::string();
    return true;
}

std::string formatSmbPasswd(std::string_view name, long uid, std::string_view lm, std::string_view nt, long when)
{
    char lct[16];
    // The time is cut to 32 bits and printed as eight upper-case hex digits, e.g. 255 gives
    // "000000FF"; the 16-byte buffer holds that and its terminator.
    snprintf(lct, sizeof lct, "%08X", static_cast<unsigned>(when));
    std::string line(name);
    line += ":" + std::to_string(uid) + ":";
    line.append(lm).append(":").append(nt).append(":[U          ]:LCT-").append(lct).append(":");
    return line;
}

namespace {
// Runs one of the colon coders into a buffer large enough for any result.
std::string colonCoded(std::string_view text, int (*coder)(const char *, char *, int))
{
    const std::string source(text);
    // Sized so every character may double, plus the terminator; a negative length from the coder
    // yields an empty string.
    std::string out(2 * source.size() + 1, '\0');
    const int length = coder(source.c_str(), out.data(), static_cast<int>(out.size()));
    out.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return out;
}
}  // namespace

std::string encodeColons(std::string_view text) { return colonCoded(text, SLIBStrEncodeColon); }
std::string decodeColons(std::string_view text) { return colonCoded(text, SLIBStrDecodeColon); }

}  // namespace zolt::user
