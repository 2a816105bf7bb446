// The converter table: converter numbers and the converter names opened for them.
#pragma once

namespace zolt::unicode {

// The name of converter number (0..SLIB_CONVERTER_MAX), or null for another number.
const char *converterName(int number);

}  // namespace zolt::unicode
