/*
 * Parses and writes the manifest text line by line. parse keeps one entry per name in order of
 * first appearance, with a map of Seen records that ties each name to its entry index and catches
 * a second size or hash line. A final pass demands both lines for every name. format writes each
 * entry's size line before its hash line, and find scans the entries in order.
 */
#include "package/manifest.h"

#include <map>
#include <utility>

namespace zolt::package {

namespace {

constexpr std::string_view kSizePrefix = "#size ";
// Two hex digits per digest byte.
constexpr size_t kHexLength = 2 * SHA256_DIGEST_SIZE;

bool decimal(std::string_view text, uint64_t &value)
{
    // At most 19 digits keeps the value below 10^19, so it cannot overflow uint64_t, whose maximum
    // is about 1.8 × 10^19.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// What one name has collected from its lines.
struct Seen {
    bool size = false;
    bool hash = false;
    // Index into entries_, fixed when the name first appears.
    size_t index = 0;
};

}  // namespace

bool plainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\n' || c == '\r' || c == '\0') return false;
    }
    return true;
}

bool Manifest::parse(std::string_view text, std::string &why)
{
    entries_.clear();
    std::map<std::string, Seen, std::less<>> seen;
    // The lines of name so far; its entry is made when the name first appears.
    auto seenOf = [&](std::string_view name) -> Seen & {
        auto [it, fresh] = seen.try_emplace(std::string(name));
        if (fresh) {
            it->second.index = entries_.size();
            entries_.push_back(ManifestEntry{std::string(name)});
        }
        return it->second;
    };
    for (size_t lineNo = 1; !text.empty(); ++lineNo) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops the line and its newline; a last line without a newline empties text and ends the
        // loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string where = "line " + std::to_string(lineNo) + " of the manifest";
        if (line.starts_with(kSizePrefix)) {
            line.remove_prefix(kSizePrefix.size());
            const size_t blank = line.find(' ');
            uint64_t size = 0;
            // For "#size 1376256 zImage" the first blank splits "1376256" from "zImage"; later
            // blanks stay in the name.
            if (blank == std::string_view::npos || !decimal(line.substr(0, blank), size) ||
                !plainFileName(line.substr(blank + 1)))
                return why = where + " is not a size line (#size BYTES NAME)", false;
            const std::string_view name = line.substr(blank + 1);
            Seen &s = seenOf(name);
            if (std::exchange(s.size, true)) return why = where + " lists a size twice", false;
            entries_[s.index].size = size;
            continue;
        }
        // Any other line starting with '#' is a comment and is skipped.
        if (line.starts_with('#')) continue;
        // "HASH  NAME", or "HASH *NAME" as sha256sum writes for binary mode.
        if (line.size() < kHexLength + 3 || line[kHexLength] != ' ' ||
            (line[kHexLength + 1] != ' ' && line[kHexLength + 1] != '*'))
            return why = where + " is not a hash line (SHA256  NAME)", false;
        const std::string_view name = line.substr(kHexLength + 2);
        Digest digest;
        if (!fromHex(std::string(line.substr(0, kHexLength)), digest.data(), digest.size()) || !plainFileName(name))
            return why = where + " is not a hash line (SHA256  NAME)", false;
        Seen &s = seenOf(name);
        if (std::exchange(s.hash, true)) return why = where + " lists a file twice", false;
        entries_[s.index].digest = digest;
    }
    // Checked only after all lines, since a name's size and hash lines may come in either order.
    for (const auto &[name, s] : seen) {
        if (!s.size || !s.hash) return why = "the manifest lacks the size or the hash of " + name, false;
    }
    return true;
}

std::string Manifest::format() const
{
    std::string text = "# Update package manifest: check it with \"sha256sum -c manifest.sha256\"\n";
    for (const ManifestEntry &e : entries_) {
        text += std::string(kSizePrefix) + std::to_string(e.size) + " " + e.name + "\n";
        text += toHex(e.digest.data(), e.digest.size()) + "  " + e.name + "\n";
    }
    return text;
}

const ManifestEntry *Manifest::find(std::string_view name) const
{
    for (const ManifestEntry &e : entries_) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace zolt::package
