#include "unicode/upper.h"

#include <unicode/ustring.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "unicode/icu_data.h"
#include "unicode/locale.h"

namespace zolt::unicode {

int32_t upperUtf16(const UChar *src, int32_t length, Utf16Buffer &out)
{
    const char *locale = supportedLocale();
    if (locale == nullptr) return -1;
    // Most texts keep their length; a text that grows gets a second pass with the size
    // ICU asked for.
    if (!out.reserve(static_cast<size_t>(length) + 1)) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = u_strToUpper(out.data(), out.icuCapacity(), src, length, locale, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        if (!out.reserve(static_cast<size_t>(needed) + 1)) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        status = U_ZERO_ERROR;
        needed = u_strToUpper(out.data(), out.icuCapacity(), src, length, locale, &status);
    }
    if (U_FAILURE(status)) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "u_strToUpper: %s", u_errorName(status));
    return needed;
}

int32_t upperFromUtf8(const char *src, size_t length, Utf16Buffer &out)
{
    Utf16Buffer text;
    int32_t units = fromUtf8(src, length, text);
    if (units < 0) return -1;
    return upperUtf16(text.data(), units, out);
}

}  // namespace zolt::unicode

using namespace zolt::unicode;

extern "C" int SLIBUnicodeUTF16StrUpper(const UChar *pSrc, UChar **pDst, int nDst)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (pSrc == nullptr || pDst == nullptr || *pDst == nullptr || nDst <= 0)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        useConverterData();
        const char *locale = supportedLocale();
        if (locale == nullptr) return -1;
        UErrorCode status = U_ZERO_ERROR;
        int32_t needed = u_strToUpper(*pDst, nDst, pSrc, -1, locale, &status);
        // A result that fills the buffer exactly has no terminator: it gets the larger buffer too.
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            if (needed >= INT32_MAX) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
            // realloc keeps the caller's buffer valid when it fails.
            void *bigger = std::realloc(*pDst, (static_cast<size_t>(needed) + 1) * sizeof(UChar));
            if (bigger == nullptr) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
            *pDst = static_cast<UChar *>(bigger);
            status = U_ZERO_ERROR;
            needed = u_strToUpper(*pDst, needed + 1, pSrc, -1, locale, &status);
        }
        if (U_FAILURE(status)) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "u_strToUpper: %s", u_errorName(status));
        return needed;
    });
}

extern "C" int SLIBUnicodeUTF8StrUpper(const char *szSrc, char *szOut, int cbOut)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (szSrc == nullptr || cbOut < 0 || (szOut == nullptr && cbOut > 0))
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const size_t length = std::strlen(szSrc);
        if (length == 0) return copyResult("", 0, szOut, cbOut);
        if (length > kMaxTextBytes) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
        }
        // ASCII letters upper-case the same way in every supported locale (none of them has
        // a dotted capital I), so plain ASCII text needs no trip through ICU.
        if (isAscii(szSrc, length)) {
            if (supportedLocale() == nullptr) {
                clearOut(szOut, cbOut);
                return -1;
            }
            // Straight into the caller's buffer when the text fits (the result rules of
            // copyResult: a text that does not fit leaves the buffer empty).
            if (cbOut > 0 && length >= static_cast<size_t>(cbOut)) {
                szOut[0] = '\0';
            } else if (cbOut > 0) {
                for (size_t i = 0; i < length; ++i) {
                    const char c = szSrc[i];
                    szOut[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                }
                szOut[length] = '\0';
            }
            return static_cast<int>(length);
        }
        useConverterData();
        Utf16Buffer upper;
        int32_t units = upperFromUtf8(szSrc, length, upper);
        if (units < 0) {
            clearOut(szOut, cbOut);
            return -1;
        }
        // Every UTF-16 unit gives at most three UTF-8 bytes.
        WorkBuffer<char> utf8;
        if (!utf8.reserve(3 * static_cast<size_t>(units) + 1)) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t bytes = 0;
        u_strToUTF8(utf8.data(), utf8.icuCapacity(), &bytes, upper.data(), units, &status);
        if (U_FAILURE(status)) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "ICU conversion: %s", u_errorName(status));
        }
        return copyResult(utf8.data(), static_cast<size_t>(bytes), szOut, cbOut);
    });
}
