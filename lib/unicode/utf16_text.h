// Working text of the Unicode functions: per-call buffers (on the stack while small),
// UTF-8 input turned into UTF-16, and the copy of a result into a caller's buffer.
#pragma once

#include <unicode/utypes.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace zolt::unicode {

// The longest UTF-8 input that is upper-cased, compared or converted: upper-casing can
// triple a text (one code point becomes up to three), so every length and buffer size
// stays within int. Longer inputs are refused with code 0x0D00.
constexpr size_t kMaxTextBytes = (INT_MAX - 1) / 3;

// A buffer for one call: inline storage for short texts, the heap beyond.
template <typename T, size_t Inline = 256>
class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;

    // Room for n elements (the contents are not kept); false when memory is short.
    bool reserve(size_t n)
    {
        if (n <= capacity_) return true;
        try {
            heap_ = std::make_unique_for_overwrite<T[]>(n);
        } catch (const std::bad_alloc &) {
            return false;
        }
        data_ = heap_.get();
        capacity_ = n;
        return true;
    }
    T *data() { return data_; }
    size_t capacity() const { return capacity_; }
    // The capacity as ICU takes it.
    int32_t icuCapacity() const { return capacity_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity_); }

private:
    std::array<T, Inline> inline_;
    std::unique_ptr<T[]> heap_;
    T *data_ = inline_.data();
    size_t capacity_ = Inline;
};

using Utf16Buffer = WorkBuffer<UChar>;

// UTF-8 text (length bytes, at most kMaxTextBytes) as UTF-16 in out; returns its length
// in units, or -1 with code 0x8000 (not UTF-8) or 0x0200 (no memory).
int32_t fromUtf8(const char *src, size_t length, Utf16Buffer &out);

// The output rule of the functions that return text: the result and its terminator go
// into out only when the result is shorter than size; otherwise out (when size > 0)
// receives an empty string. Returns the result's length.
int copyResult(const char *result, size_t length, char *out, int size);

// True when the length bytes at text are all ASCII.
inline bool isAscii(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

// Leaves out empty after a failure, when there is room for that.
inline void clearOut(char *out, int size)
{
    if (out != nullptr && size > 0) out[0] = '\0';
}

}  // namespace zolt::unicode
