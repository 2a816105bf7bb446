#include <unicode/utf8.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <climits>
#include <cstring>

#include "common/error_site.h"

// Counts while it checks the text, with ICU's own reading of UTF-8: the same texts are
// refused here as by the conversion to UTF-16, and no copy is needed.
extern "C" int SLIBUnicodeUTF8StrCountChar(const char *src)
{
    if (src == nullptr) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    const size_t length = std::strlen(src);
    if (length > INT_MAX) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(src);
    const int32_t end = static_cast<int32_t>(length);
    int32_t i = 0;
    int count = 0;
    while (i < end) {
        UChar32 c;
        U8_NEXT(bytes, i, end, c);
        if (c < 0) {
            ZOLT_SET_ERR(SLIB_E_SYSCALL);
            return -1;
        }
        ++count;
    }
    return count;
}
