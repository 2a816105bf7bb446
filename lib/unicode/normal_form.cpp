/*
 * Decides whether UTF-8 text is in Normalization Form C. Plain ASCII passes at once. Other text
 * has the converter data directory set, is turned into UTF-16 and is checked by ICU's NFC
 * normaliser.
 */
#include "unicode/normal_form.h"

#include <unicode/unorm2.h>
#include <zolt/error.h>

#include "common/fail.h"
#include "unicode/icu_data.h"
#include "unicode/utf16_text.h"

namespace zolt::unicode {

int isNfc(std::string_view utf8)
{
    // Plain ASCII is in every normal form.
    if (isAscii(utf8.data(), utf8.size())) return 1;
    // The length limit comes after the ASCII test, so over-long plain ASCII still returns 1.
    if (utf8.size() > kMaxTextBytes) return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
    useConverterData();
    Utf16Buffer text;
    const int32_t length = fromUtf8(utf8.data(), utf8.size(), text);
    if (length < 0) return -1;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "unorm2_getNFCInstance: %s", u_errorName(status));
    const UBool normal = unorm2_isNormalized(nfc, text.data(), length, &status);
    if (U_FAILURE(status)) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "unorm2_isNormalized: %s", u_errorName(status));
    return normal ? 1 : 0;
}

}  // namespace zolt::unicode
