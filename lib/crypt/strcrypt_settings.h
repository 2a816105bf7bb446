// The settings of the rotor scrambler: key, salt and seed, kept in a root-only file that
// is created with random values on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zolt::crypt {

struct StrCryptSettings {
    std::string key;   // 9 characters
    std::string salt;  // 2 salt characters
    int32_t seed = 0;

    bool operator==(const StrCryptSettings &) const = default;
};

// Reads the settings from path, creating the file (mode 0600) with random values when it
// is absent. Empty with an error code recorded when the file cannot be read or made, or
// holds values that do not fit.
std::optional<StrCryptSettings> loadStrCryptSettings(const char *path);

}  // namespace zolt::crypt
