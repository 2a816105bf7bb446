/*
 * Parses the array number out of an md device path: "/dev/md" followed by at least one decimal
 * digit, the value fitting an int.
 */
#include "raid/md_path.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace zolt::raid {

std::optional<int> mdNumberOf(const char *path)
{
    static constexpr char prefix[] = "/dev/md";
    if (std::strncmp(path, prefix, sizeof prefix - 1) != 0) return std::nullopt;
    const char *digits = path + sizeof prefix - 1;
    if (!*digits) return std::nullopt;
    int64_t number = 0;  // at most INT_MAX * 10 + 9 before the check: also on 32-bit machines
    for (const char *p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        number = number * 10 + (*p - '0');
        // "/dev/md2147483648" passes INT_MAX on its last digit and gives nothing; leading zeros
        // pass, so "/dev/md007" gives 7.
        if (number > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(number);
}

}  // namespace zolt::raid
