// The manifest of an update package: every file the package carries, with its size and
// SHA-256, in the line format of "sha256sum" so that anyone can check a package by hand
// ("sha256sum -c manifest.sha256"; the size lines are comments to it):
//
//     # <a comment>
//     #size 1376256 zImage
//     3f1c...e09a  zImage
//
// File names are plain names of the package directory (no "/", no backslash, no line
// break, not "." or ".."); names may hold blanks ("RedBoot Config").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/sha256_stream.h"

namespace zolt::package {

struct ManifestEntry {
    std::string name;
    uint64_t size = 0;
    Digest digest{};
};

class Manifest {
public:
    // Reads the manifest text; false with why (one line) when a line is malformed, a
    // name is not a plain file name or appears twice, or a file lacks its size or hash.
    bool parse(std::string_view text, std::string &why);
    // The text of the manifest, entries in their order.
    std::string format() const;

    const ManifestEntry *find(std::string_view name) const;
    const std::vector<ManifestEntry> &entries() const { return entries_; }
    void add(ManifestEntry entry) { entries_.push_back(std::move(entry)); }

private:
    std::vector<ManifestEntry> entries_;
};

// A name that may stand in a manifest.
bool plainFileName(std::string_view name);

}  // namespace zolt::package
