// /bin/get_key_value of the appliance: prints the value of KEY in a key/value settings
// file; nothing and exit status 1 when the key or the file is missing.
//
//   get_key_value FILE KEY
#include <cstdio>
#include <vector>

#include <zolt/key_value.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: get_key_value FILE KEY\n");
        return 2;
    }
    int size = SLIBFileGetKeyValue(argv[1], argv[2], nullptr, 0, 0);
    if (size <= 0) return 1;
    std::vector<char> value(static_cast<size_t>(size));
    if (SLIBFileGetKeyValue(argv[1], argv[2], value.data(), size, 0) <= 0) return 1;
    std::printf("%s\n", value.data());
    return 0;
}
