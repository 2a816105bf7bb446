// The trimming rule of SLIBStrTrimSpace on a view, for code that only needs to look at
// the trimmed text: blanks (space, tab, line feed, carriage return) off both ends, then
// one pair of enclosing double quotes.
#pragma once

#include <string_view>

namespace zolt {

std::string_view trimSpace(std::string_view text);

}  // namespace zolt
