// The md array number in a device path "/dev/md<number>".
#pragma once

#include <optional>

namespace zolt::raid {

// The number, or nothing when path is not "/dev/md" followed by decimal digits only.
std::optional<int> mdNumberOf(const char *path);

}  // namespace zolt::raid
