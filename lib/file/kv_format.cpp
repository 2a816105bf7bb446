/*
 * Checks the printf-style line formats that callers pass in, then builds key/value lines from them
 * without calling printf. isTwoStringFormat accepts only "%s" and "%%" and requires exactly two
 * "%s". isKeyValueFormat adds an ordering check on top of that. formatKeyValue validates the
 * format, then copies the literal text and puts the key at the first "%s" and the value at the
 * second.
 */
#include "file/kv_format.h"

#include <string.h>


#include "common/fail.h"

namespace zolt {

bool isTwoStringFormat(const char *format)
{
    if (!format) return false;
    int conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        if (*p != 's') return false;  // also a "%" at the very end
        ++conversions;
    }
    // For example, "%s=%s\n" and "%s%%%s" give 2 and pass, "%s" gives 1 and fails, and "%d=%s"
    // fails at "%d".
    return conversions == 2;
}

bool isKeyValueFormat(const char *format)
{
    if (!format) return true;
    if (!isTwoStringFormat(format)) return false;
    // Each search starts after the previous match, so the order is enforced: "%s=%s\n" passes,
    // while "%s %s=\n" fails because no "%s" follows the "=".
    const char *p = strstr(format, "%s");
    if (p) p = strchr(p + 2, '=');
    if (p) p = strstr(p + 1, "%s");
    if (p) p = strchr(p + 2, '\n');
    return p != nullptr;
}

bool formatKeyValue(std::string &out, const char *format, const char *key, const char *value)
{
    if (!key || !value) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    return formatKeyValue(out, format, std::string_view(key), std::string_view(value));
}

bool formatKeyValue(std::string &out, const char *format, std::string_view key, std::string_view value)
{
    if (!format) format = SLIB_KV_FORMAT_DEFAULT;
    if (!isTwoStringFormat(format)) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    const std::string_view args[2] = {key, value};
    const std::string_view text = format;
    // The output never outgrows this reservation, since each "%%" shrinks to one character and
    // each "%s" is replaced by its argument.
    out.reserve(out.size() + text.size() + key.size() + value.size());
    int next = 0;
    for (size_t p = 0; p < text.size();) {
        const size_t pct = text.find('%', p);
        if (pct == std::string_view::npos) {
            out.append(text, p);
            break;
        }
        out.append(text, p, pct - p);
        // text[pct + 1] is always in range, because the validation above rejected a "%" at the
        // end.
        if (text[pct + 1] == '%') out.push_back('%');
        else out.append(args[next++]);  // "%s": checked above, exactly two
        p = pct + 2;
    }
    return true;
}

}  // namespace zolt
