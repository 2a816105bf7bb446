#include <unicode/utf8.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <climits>
#include <cstring>

#include "common/c_boundary.h"
#include "common/fail.h"

// Counts while it checks the text, with ICU's own reading of UTF-8: the same texts are
// refused here as by the conversion to UTF-16, and no copy is needed.
extern "C" int SLIBUnicodeUTF8StrCountChar(const char *szSrc)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (szSrc == nullptr) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const size_t length = std::strlen(szSrc);
        if (length > INT_MAX) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const auto *bytes = reinterpret_cast<const uint8_t *>(szSrc);
        const int32_t end = static_cast<int32_t>(length);
        int32_t i = 0;
        int count = 0;
        while (i < end) {
            UChar32 c;
            U8_NEXT(bytes, i, end, c);
            if (c < 0) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "not UTF-8 at byte %d", i);
            ++count;
        }
        return count;
    });
}
