/*
 * Implements the header tests declared in section_grammar.h and exposes them to C callers.
 * isSectionHeader needs "[" first and then scans back from the end, past whitespace, for "]".
 * isHeaderOf matches "[" followed by exactly name and "]", with only whitespace after it. The C
 * forms build a view bounded by strnlen over cbLine, so a terminator inside that range ends the
 * line. They run their bodies inside ZOLT_C_BOUNDARY.
 */
#include "file/section_grammar.h"

#include <string.h>

#include <zolt/error.h>
#include <zolt/section_file.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "file/kv_format.h"

namespace zolt {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool isSectionHeader(std::string_view line)
{
    if (!startsSection(line)) return false;
    // startsSection has already ruled out an empty line, so size() - 1 cannot wrap. The loop stops
    // above index 0, so in "[" or "[  " the opening bracket is never read as the closing one. For
    // "[a] \r\n" it skips three blanks and finds "]" at index 2.
    for (size_t i = line.size() - 1; i > 0; --i) {
        if (!isBlank(line[i])) return line[i] == ']';
    }
    return false;
}

bool isHeaderOf(std::string_view line, std::string_view name)
{
    // Without this check, name "a]b" would match the line "[a]b]".
    if (name.find(']') != std::string_view::npos) return false;
    // This length test guards the indexing below, since "[", name and "]" need name.size() + 2
    // bytes. For example, name "net" needs at least 5 bytes.
    if (line.size() < name.size() + 2 || line[0] != '[') return false;
    if (line.substr(1, name.size()) != name || line[name.size() + 1] != ']') return false;
    // Trailing "\r" counts as whitespace, so CRLF lines still match.
    for (char c : line.substr(name.size() + 2)) {
        if (!isBlank(c)) return false;
    }
    return true;
}

bool isWritableSectionName(std::string_view name)
{
    return name.find(']') == std::string_view::npos && name.find('\n') == std::string_view::npos;
}

}  // namespace zolt

// The public forms look at no more than cbLine bytes and stop at a terminator before
// that, so a cbLine beyond the end of the string is harmless.

extern "C" int SLIBFileIsSectionLine(const char *szLine, int cbLine)
{
    return ZOLT_C_BOUNDARY(0, [&] {
        // A null line is simply not a header: the result is 0 and ZOLT_FAIL is not called, unlike
        // SLIBFileMatchSection.
        if (!szLine) return 0;
        if (cbLine < 0) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
        return zolt::isSectionHeader({szLine, strnlen(szLine, static_cast<size_t>(cbLine))}) ? 1 : 0;
    });
}

extern "C" int SLIBFileMatchSection(const char *szLine, int cbLine, const char *szName)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        // Here a null line or name is a parameter error, and the result is -1 rather than 0.
        if (!szLine || !szName || cbLine < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        return zolt::isHeaderOf({szLine, strnlen(szLine, static_cast<size_t>(cbLine))}, szName) ? 1 : 0;
    });
}

extern "C" int SLIBFileIsKeyValueFormat(const char *szFormat)
{
    return ZOLT_C_BOUNDARY(0, [&] {
        return zolt::isKeyValueFormat(szFormat) ? 1 : 0;
    });
}
