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
    return conversions == 2;
}

bool isKeyValueFormat(const char *format)
{
    if (!format) return true;
    if (!isTwoStringFormat(format)) return false;
    const char *p = strstr(format, "%s");
    if (p) p = strchr(p + 2, '=');
    if (p) p = strstr(p + 1, "%s");
    if (p) p = strchr(p + 2, '\n');
    return p != nullptr;
}

bool formatKeyValue(std::string &out, const char *format, const char *key, const char *value)
{
    if (!format) format = SLIB_KV_FORMAT_DEFAULT;
    if (!key || !value || !isTwoStringFormat(format)) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    const char *args[2] = {key, value};
    int next = 0;
    for (const char *p = format; *p;) {
        const char *pct = strchr(p, '%');
        if (!pct) {
            out.append(p);
            break;
        }
        out.append(p, pct);
        if (pct[1] == '%') out.push_back('%');
        else out.append(args[next++]);  // "%s": checked above, exactly two
        p = pct + 2;
    }
    return true;
}

}  // namespace zolt
