// Unicode normal forms of names. One name can be written as different code points that
// look alike ("é" precomposed, or "e" followed by a combining acute accent); names are
// compared byte for byte (after upper-casing), so new names must come in one form, NFC.
#pragma once

#include <string_view>

namespace zolt::unicode {

// 1 when the UTF-8 text is in Unicode Normalization Form C, 0 when it is not, -1 with
// SLIB_E_SYSCALL (not UTF-8, or the normaliser failed) or SLIB_E_NOMEM.
int isNfc(std::string_view utf8);

}  // namespace zolt::unicode
