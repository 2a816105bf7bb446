#include <unicode/ucnv.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "common/error_site.h"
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
std::array<Slot, SLIB_CONVERTER_MAX + 1> slots;

}  // namespace

using namespace zolt::unicode;

extern "C" UConverter *SLIBUnicodeConverterOpen(int number)
{
    const char *name = converterName(number);
    if (name == nullptr) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return nullptr;
    }
    Slot &slot = slots[static_cast<size_t>(number)];
    if (UConverter *cnv = slot.converter.load(std::memory_order_acquire)) return cnv;
    useConverterData();
    std::lock_guard lock(slot.mutex);
    if (UConverter *cnv = slot.converter.load(std::memory_order_acquire)) return cnv;
    UErrorCode status = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        return nullptr;
    }
    slot.converter.store(cnv, std::memory_order_release);
    return cnv;
}

extern "C" int SLIBUnicodeStrUTF8ToCP(int number, const char *src, char *out, int size)
{
    if (src == nullptr || size < 0 || (out == nullptr && size > 0)) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    const size_t length = std::strlen(src);
    if (number == 0) {
        if (length > INT_MAX) {
            ZOLT_SET_ERR(SLIB_E_PARAM);
            clearOut(out, size);
            return -1;
        }
        return copyResult(src, length, out, size);
    }
    UConverter *cnv = SLIBUnicodeConverterOpen(number);
    if (cnv == nullptr) {
        clearOut(out, size);
        return -1;
    }
    if (length > kMaxTextBytes) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        clearOut(out, size);
        return -1;
    }
    Utf16Buffer text;
    int32_t units = fromUtf8(src, length, text);
    if (units < 0) {
        clearOut(out, size);
        return -1;
    }
    // Room for every character at the converter's widest plus what a converter may write
    // around the text (the byte order mark of UTF-16), and the terminator.
    const long long room =
        static_cast<long long>(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(cnv))) + 1;
    WorkBuffer<char> bytes;
    if (room > INT_MAX) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        clearOut(out, size);
        return -1;
    }
    if (!bytes.reserve(static_cast<size_t>(room))) {
        ZOLT_SET_ERR(SLIB_E_NOMEM);
        clearOut(out, size);
        return -1;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t written;
    {
        std::lock_guard lock(slots[static_cast<size_t>(number)].mutex);
        written = ucnv_fromUChars(cnv, bytes.data(), bytes.icuCapacity(), text.data(), units, &status);
    }
    if (U_FAILURE(status)) {
        ZOLT_SET_ERR(SLIB_E_SYSCALL);
        clearOut(out, size);
        return -1;
    }
    return copyResult(bytes.data(), static_cast<size_t>(written), out, size);
}
