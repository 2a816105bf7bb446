// The alphabet of crypt(3) salts and the random salts drawn from it.
#pragma once

#include <string>

namespace zolt::crypt {

// The salt character for n: |n| mod 64 indexes "0-9A-Za-z./".
char saltChar(long long n);

// count salt characters from the system's random source; empty when it cannot be read.
std::string randomSaltChars(size_t count);

}  // namespace zolt::crypt
