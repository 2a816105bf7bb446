/*
 * Converts UTF-8 into a UTF-16 WorkBuffer through ICU and copies results into callers' char
 * buffers under an all-or-empty rule.
 */
#include "unicode/utf16_text.h"

#include <unicode/ustring.h>
#include <zolt/error.h>

#include <cstring>

#include "common/fail.h"

namespace zolt::unicode {

int32_t fromUtf8(const char *src, size_t length, Utf16Buffer &out)
{
    // Every UTF-8 byte gives at most one UTF-16 unit.
    if (!out.reserve(length + 1)) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // The extra reserved unit leaves ICU room for a terminator.
    u_strFromUTF8(out.data(), out.icuCapacity(), &units, src, static_cast<int32_t>(length), &status);
    if (U_FAILURE(status)) return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "u_strFromUTF8: %s", u_errorName(status));
    return units;
}

int copyResult(const char *result, size_t length, char *out, int size)
{
    // With size 6, a 5-byte result is copied with its terminator, while a 6-byte one leaves an
    // empty string. Size 0 writes nothing.
    if (size > 0 && length < static_cast<size_t>(size)) {
        std::memcpy(out, result, length);
        out[length] = '\0';
    } else if (size > 0) {
        out[0] = '\0';
    }
    // The full length is returned even when nothing was copied.
    return static_cast<int>(length);
}

}  // namespace zolt::unicode
