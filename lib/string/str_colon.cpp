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

int SLIBStrEncodeColon(const char *src, char *dst, int size)
{
    if (!separateBuffers(src, src ? std::strlen(src) : 0, dst, size)) return -1;
    size_t need = 1;
    for (const char *p = src; *p; ++p) need += (*p == ':' || *p == ';') ? 2 : 1;
    if (need > static_cast<size_t>(size)) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
    char *w = dst;
    for (const char *p = src; *p; ++p) {
        if (*p == ':' || *p == ';') {
            *w++ = ';';
            *w++ = *p == ':' ? ',' : ';';
        } else {
            *w++ = *p;
        }
    }
    *w = '\0';
    return static_cast<int>(w - dst);
}

int SLIBStrDecodeColon(const char *src, char *dst, int size)
{
    const size_t srcLen = src ? std::strlen(src) : 0;
    if (!separateBuffers(src, srcLen, dst, size)) return -1;
    if (srcLen + 1 > static_cast<size_t>(size))
        return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
    char *w = dst;
    for (const char *p = src; *p; ++p) {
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
    return static_cast<int>(w - dst);
}

}  // extern "C"
