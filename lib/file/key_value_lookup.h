// Reading the values of keys from a key/value file: the one reader behind
// SLIBFileGetKeyValue and SLIBFileCheckKeyValue, also for callers inside the library that
// need several keys of one file in one pass.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zolt::kv {

enum class Lookup { Found, Absent, Failed };

// Reads the values of keys[0..count) from path in one pass. For each key the first line
// assigning it decides, or with lastWins the last line assigning it that gives a value; a
// line with nothing after its "=" gives no value. values[i] holds the value of a key found
// and stays empty otherwise. Failed (logged, code recorded) when path cannot be read;
// missing, when given, tells whether it does not exist. Found when every key was found.
Lookup lookUpKeys(const char *path, const char *const keys[], std::optional<std::string> values[], size_t count,
                  bool lastWins, bool *missing = nullptr);

}  // namespace zolt::kv
