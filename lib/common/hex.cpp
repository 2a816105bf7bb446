/*
 * Converts bytes to two hex digits each, high nibble first, and parses them back in either letter
 * case.
 */
#include "common/hex.h"

namespace zolt {

namespace {

int digitValue(char c)
{
    // -1 marks any character that is not a hex digit, which makes fromHex fail.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string toHex(const void *data, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto *bytes = static_cast<const unsigned char *>(data);
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool fromHex(std::string_view text, void *data, size_t size)
{
    // The length is checked before any byte is written. For example, "0aFf" with size 2 gives 0x0A
    // and 0xFF, and size 0 accepts only empty text.
    if (text.size() != 2 * size) return false;
    auto *bytes = static_cast<unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        const int hi = digitValue(text[2 * i]);
        const int lo = digitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

}  // namespace zolt
