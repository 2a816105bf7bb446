// Escaping of colons for fields of colon-separated records: ":" is written ";," and ";"
// is written ";;".
#include <cstdint>
#include <cstring>

#include <zolt/str.h>

#include "common/fail.h"

namespace {

// True when the text (with its terminator) and the destination buffer are distinct and
// do not overlap; sets the parameter code otherwise.
bool separateBuffers(const char *src, size_t srcLen, const char *dst, int size)
{
    if (!src || !dst || size < 0) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    const uintptr_t s = reinterpret_cast<uintptr_t>(src);
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    const bool overlap = s == d || (d > s && d - s <= srcLen) ||
                         (s > d && s - d < static_cast<uintptr_t>(size));
    if (overlap) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    return true;
}

}  // namespace

extern "C" {

int SLIBStrEncodeColon(const char *szSrc, char *szDst, int cbDst)
{
    if (!separateBuffers(szSrc, szSrc ? std::strlen(szSrc) : 0, szDst, cbDst)) return -1;
    size_t need = 1;
    for (const char *p = szSrc; *p; ++p) need += (*p == ':' || *p == ';') ? 2 : 1;
    if (need > static_cast<size_t>(cbDst)) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
    char *w = szDst;
    for (const char *p = szSrc; *p; ++p) {
        if (*p == ':' || *p == ';') {
            *w++ = ';';
            *w++ = *p == ':' ? ',' : ';';
        } else {
            *w++ = *p;
        }
    }
    *w = '\0';
    return static_cast<int>(w - szDst);
}

int SLIBStrDecodeColon(const char *szSrc, char *szDst, int cbDst)
{
    const size_t srcLen = szSrc ? std::strlen(szSrc) : 0;
    if (!separateBuffers(szSrc, srcLen, szDst, cbDst)) return -1;
    if (srcLen + 1 > static_cast<size_t>(cbDst))
        return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
    char *w = szDst;
    for (const char *p = szSrc; *p; ++p) {
        if (*p != ';') {
            *w++ = *p;
        } else if (p[1] == ',') {
            *w++ = ':';
            ++p;
        } else if (p[1] == ';') {
            *w++ = ';';
            ++p;
        } else {
            break;  // a lone ";" ends the text
        }
    }
    *w = '\0';
    return static_cast<int>(w - szDst);
}

}  // extern "C"
