// Removing a path and, when it is a directory, everything below it, as "rm -rf" does but
// in process and never following a link: a link anywhere in the tree is removed itself,
// whatever it points to.
#pragma once

#include <string>

namespace zolt {

// Removes path and everything below it; what cannot be removed stays (trees deeper than
// 64 levels are not walked to their end). True when nothing is left at path. errno is
// kept as it was.
bool removeTree(const std::string &path);

}  // namespace zolt
