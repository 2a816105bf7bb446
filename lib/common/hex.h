// Hexadecimal text of bytes, and back.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace zolt {

// Lower-case digits, two per byte.
std::string toHex(const void *data, size_t size);

// Exactly 2 * size digits of either case into size bytes; false (bytes undefined) otherwise.
bool fromHex(std::string_view text, void *data, size_t size);

}  // namespace zolt
