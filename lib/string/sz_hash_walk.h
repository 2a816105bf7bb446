// Walking the live entries of a string hash from C++ code of the library, without
// looking into the block.
#pragma once

#include <functional>

#include <zolt/sz_hash.h>

namespace zolt {

// Calls visit(key, value) for every live entry in slot order (the order in which
// SLIBSzHashEnumKey lists the keys) until it returns false; false when it did.
bool forEachSzHashEntry(const SLIBSzHash *hash, const std::function<bool(const char *key, const char *value)> &visit);

}  // namespace zolt
