// Replacing the first occurrence of a text inside a string.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"

extern "C" int SLIBStrReplace(char *szSrc, const char *szOld, const char *szNew, char *szOut, int cbOut)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szSrc || !szOld || !szNew || cbOut < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const size_t srcLen = std::strlen(szSrc);
        const size_t oldLen = std::strlen(szOld);
        const size_t newLen = std::strlen(szNew);
        // The receiving buffer (szOut, or szSrc itself) must hold the result and its terminator,
        // whether or not the text occurs.
        const int64_t resultLen = static_cast<int64_t>(srcLen) - static_cast<int64_t>(oldLen) +
                                  static_cast<int64_t>(newLen);
        if (static_cast<int64_t>(cbOut) < resultLen + 1)
            return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
        const char *hit = std::strstr(szSrc, szOld);
        if (!hit) return 0;

        // The result is composed aside and copied in one go, so it comes out right whatever
        // szSrc, the two texts and szOut share (szOut == szSrc is the same as replacing in place).
        std::string result;
        try {
            result.reserve(static_cast<size_t>(resultLen));
            result.append(szSrc, static_cast<size_t>(hit - szSrc));
            result.append(szNew, newLen);
            result.append(hit + oldLen);
        } catch (const std::bad_alloc &) {
            return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        }
        char *dst = szOut ? szOut : szSrc;
        std::memcpy(dst, result.c_str(), result.size() + 1);
        return 1;
    });
}
