// Prints the name of ICU's data package ("icudt72l" for ICU 72, little-endian): the
// subdirectory of a data directory in which ICU looks for standalone converter files.
#include <unicode/utypes.h>

#include <cstdio>

int main()
{
    std::fputs(U_ICUDATA_NAME, stdout);
    return 0;
}
