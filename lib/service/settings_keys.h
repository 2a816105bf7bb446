// Setting many keys of a key/value file in one rewrite, in a given order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zolt {

// Keys are NUL-terminated texts that outlive the call (usually literals).
using KeyValueList = std::vector<std::pair<const char *, std::string>>;

// Gives path the result of setting each key of entries in turn with SLIBFileSetKeyValue
// (the first line assigning a key is replaced, its key text kept; later lines assigning
// it are dropped; keys not in the file are appended in the order of entries), through one
// FileRewrite: the file holds either all old or all new values. A missing file is created.
// Returns 1, or -1 with the code of the failure (SLIB_E_PARAM for a key or value that
// cannot be written) and the file unchanged.
int setKeysInOrder(const char *path, const KeyValueList &entries, const char *format);

}  // namespace zolt
