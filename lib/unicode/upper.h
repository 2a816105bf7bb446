// Upper-casing with the current locale, for the other functions of the module.
#pragma once

#include "unicode/utf16_text.h"

namespace zolt::unicode {

// src (length units) upper-cased into out; returns the length in units, or -1 with a
// code (0x2000 unsupported locale, 0x8000 ICU error, 0x0200 no memory).
int32_t upperUtf16(const UChar *src, int32_t length, Utf16Buffer &out);

// UTF-8 text (length bytes) as upper-cased UTF-16 in out; the length in units or -1.
int32_t upperFromUtf8(const char *src, size_t length, Utf16Buffer &out);

}  // namespace zolt::unicode
