#include <unicode/ucnv.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "unicode/codepage_table.h"
#include "unicode/icu_data.h"
#include "unicode/utf16_text.h"

namespace {

// One slot per converter number: opened on first use, never closed. A converter carries
// conversion state, so the library's own conversions through a slot take its lock.
constexpr int kUnknown = 0;
constexpr int kYes = 1;
constexpr int kNo = 2;

struct Slot {
    std::atomic<UConverter *> converter{nullptr};
    std::mutex mutex;
    std::atomic<int> keepsAscii{kUnknown};  // kYes when ASCII converts to itself
};
std::array<Slot, SLIB_CONVERTER_MAX + 1> g_slots;

}  // namespace

using namespace zolt::unicode;

extern "C" UConverter *SLIBUnicodeConverterOpen(int iConverter)
{
    return ZOLT_C_BOUNDARY(static_cast<UConverter *>(nullptr), [&]() -> UConverter * {
        const char *name = converterName(iConverter);
        if (name == nullptr) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
        Slot &slot = g_slots[static_cast<size_t>(iConverter)];
        if (UConverter *cnv = slot.converter.load(std::memory_order_acquire)) return cnv;
        useConverterData();
        std::lock_guard lock(slot.mutex);
        if (UConverter *cnv = slot.converter.load(std::memory_order_acquire)) return cnv;
        UErrorCode status = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(name, &status);
        if (U_FAILURE(status)) return ZOLT_FAIL(nullptr, SLIB_E_OPEN, "ucnv_open(%s): %s", name, u_errorName(status));
        slot.converter.store(cnv, std::memory_order_release);
        return cnv;
    });
}

namespace {

// Converts length bytes of UTF-8 at src into the code page of converter number cp (open
// as cnv), with the result rules of SLIBUnicodeStrUTF8ToCP.
int convertThroughIcu(int cp, UConverter *cnv, const char *src, size_t length, char *out, int size)
{
    Utf16Buffer text;
    int32_t units = fromUtf8(src, length, text);
    if (units < 0) {
        clearOut(out, size);
        return -1;
    }
    // Room for every character at the converter's widest plus what a converter may write
    // around the text (the byte order mark of UTF-16), and the terminator.
    const long long room = static_cast<long long>(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(cnv))) + 1;
    WorkBuffer<char> bytes;
    if (room > INT_MAX) {
        clearOut(out, size);
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
    }
    if (!bytes.reserve(static_cast<size_t>(room))) {
        clearOut(out, size);
        return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t written;
    {
        std::lock_guard lock(g_slots[static_cast<size_t>(cp)].mutex);
        written = ucnv_fromUChars(cnv, bytes.data(), bytes.icuCapacity(), text.data(), units, &status);
    }
    if (U_FAILURE(status)) {
        clearOut(out, size);
        return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "ICU conversion: %s", u_errorName(status));
    }
    return copyResult(bytes.data(), static_cast<size_t>(written), out, size);
}

// True when converter cp writes every ASCII character as itself, as the Windows, DOS and
// Mac code pages do; found out once per converter by converting all of them.
bool keepsAscii(int cp, UConverter *cnv)
{
    Slot &slot = g_slots[static_cast<size_t>(cp)];
    int known = slot.keepsAscii.load(std::memory_order_acquire);
    if (known == kUnknown) {
        char ascii[128];
        for (int c = 1; c < 128; ++c) ascii[c - 1] = static_cast<char>(c);
        ascii[127] = '\0';
        char converted[sizeof ascii];
        const int n = convertThroughIcu(cp, cnv, ascii, 127, converted, sizeof converted);
        known = n == 127 && std::memcmp(ascii, converted, 127) == 0 ? kYes : kNo;
        slot.keepsAscii.store(known, std::memory_order_release);
    }
    return known == kYes;
}

}  // namespace

extern "C" int SLIBUnicodeStrUTF8ToCP(int iConverter, const char *szSrc, char *szOut, int cbOut)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (szSrc == nullptr || cbOut < 0 || (szOut == nullptr && cbOut > 0))
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        const size_t length = std::strlen(szSrc);
        if (iConverter == 0) {
            if (length > INT_MAX) {
                clearOut(szOut, cbOut);
                return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
            }
            return copyResult(szSrc, length, szOut, cbOut);
        }
        UConverter *cnv = SLIBUnicodeConverterOpen(iConverter);
        if (cnv == nullptr) {
            clearOut(szOut, cbOut);
            return -1;
        }
        if (length > kMaxTextBytes) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
        }
        // Plain ASCII text (most passwords and names) comes out as it is.
        if (isAscii(szSrc, length) && keepsAscii(iConverter, cnv)) return copyResult(szSrc, length, szOut, cbOut);
        return convertThroughIcu(iConverter, cnv, szSrc, length, szOut, cbOut);
    });
}
