// Writing text out, or recording why it could not be: the one write helper of the library.
#pragma once

#include <stdio.h>

#include <string_view>

namespace zolt {

// Writes all of text to the stream; false with SLIB_E_WRITE (logged with the errno text)
// when the stream takes less.
bool writeOut(FILE *out, std::string_view text);

// Writes all of text to the descriptor, continuing after short and interrupted writes;
// false with SLIB_E_WRITE on failure.
bool writeAll(int fd, std::string_view text);

}  // namespace zolt
