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
struct Slot {
    std::atomic<UConverter *> converter{nullptr};
    std::mutex mutex;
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
        Utf16Buffer text;
        int32_t units = fromUtf8(szSrc, length, text);
        if (units < 0) {
            clearOut(szOut, cbOut);
            return -1;
        }
        // Room for every character at the converter's widest plus what a converter may write
        // around the text (the byte order mark of UTF-16), and the terminator.
        const long long room =
            static_cast<long long>(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(cnv))) + 1;
        WorkBuffer<char> bytes;
        if (room > INT_MAX) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "text too long");
        }
        if (!bytes.reserve(static_cast<size_t>(room))) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t written;
        {
            std::lock_guard lock(g_slots[static_cast<size_t>(iConverter)].mutex);
            written = ucnv_fromUChars(cnv, bytes.data(), bytes.icuCapacity(), text.data(), units, &status);
        }
        if (U_FAILURE(status)) {
            clearOut(szOut, cbOut);
            return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "ICU conversion: %s", u_errorName(status));
        }
        return copyResult(bytes.data(), static_cast<size_t>(written), szOut, cbOut);
    });
}
