// Dotted IPv4 addresses as the deny lists write them: four numbers in C notation
// (decimal, "0x" hexadecimal, "0" octal) and whether they name a usable unicast host.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>

#include <zolt/autoblock.h>
#include <zolt/error.h>

#include "common/fail.h"

namespace {

constexpr int kParts = 4;

// Reads one number at text; null when none starts there. Only digits may start it: strtol
// alone would also take blanks and a sign, and "-1" would pass as at most 255.
const char *readPart(const char *text, int &part)
{
    if (!isdigit(static_cast<unsigned char>(*text))) return nullptr;
    char *end = nullptr;
    const long value = strtol(text, &end, 0);
    if (end == text) return nullptr;
    part = value > INT_MAX ? INT_MAX : static_cast<int>(value);
    return end;
}

}  // namespace

extern "C" int ZOLTNetSepIP(const char *szText, int aiParts[4])
{
    if (!szText || !aiParts) return ZOLT_FAIL_QUIET(0, SLIB_E_IPADDR);
    const char *p = szText;
    for (int count = 0; count < kParts; ++count) {
        const char *end = readPart(p, aiParts[count]);
        if (!end) return ZOLT_FAIL_QUIET(count, SLIB_E_IPADDR);
        const bool last = count == kParts - 1;
        if (last && *end != '\0') return ZOLT_FAIL_QUIET(count, SLIB_E_IPADDR);
        if (!last && *end != '.') return ZOLT_FAIL_QUIET(count + 1, SLIB_E_IPADDR);
        p = end + 1;
    }
    return kParts;
}

extern "C" int ZOLTNetIsIPAddr(const char *szText)
{
    int parts[kParts] = {};
    if (ZOLTNetSepIP(szText, parts) != kParts) return ZOLT_FAIL_QUIET(0, SLIB_E_IPADDR);
    const bool usable = parts[0] >= 1 && parts[0] <= 223 && parts[0] != 127 && parts[1] <= 255 && parts[2] <= 255 &&
                        parts[3] < 255;
    return usable ? 1 : ZOLT_FAIL_QUIET(0, SLIB_E_IPADDR);
}
