// Replacing the first occurrence of a text inside a string.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"

extern "C" int SLIBStrReplace(char *src, const char *oldText, const char *newText, char *out, int size)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!src || !oldText || !newText || size < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const size_t srcLen = std::strlen(src);
        const size_t oldLen = std::strlen(oldText);
        const size_t newLen = std::strlen(newText);
        // The receiving buffer (out, or src itself) must hold the result and its terminator,
        // whether or not the text occurs.
        const int64_t resultLen = static_cast<int64_t>(srcLen) - static_cast<int64_t>(oldLen) +
                                  static_cast<int64_t>(newLen);
        if (static_cast<int64_t>(size) < resultLen + 1)
            return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
        const char *hit = std::strstr(src, oldText);
        if (!hit) return 0;

        // The result is composed aside and copied in one go, so it comes out right whatever
        // src, the two texts and out share (out == src is the same as replacing in place).
        std::string result;
        try {
            result.reserve(static_cast<size_t>(resultLen));
            result.append(src, static_cast<size_t>(hit - src));
            result.append(newText, newLen);
            result.append(hit + oldLen);
        } catch (const std::bad_alloc &) {
            return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        }
        char *dst = out ? out : src;
        std::memcpy(dst, result.c_str(), result.size() + 1);
        return 1;
    });
}
