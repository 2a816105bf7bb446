// The SMB configuration as the last dump of the share set wrote it, cut into its sections,
// so that the next dump copies the sections of unchanged shares byte for byte instead of
// formatting them again (see account/dump_notes.h for what proves the file is that version).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>

#include "account/dump_notes.h"

namespace zolt::share {

class DumpedSections {
public:
    // Reads the configuration; false when it is not provably what the last dump of db wrote,
    // or is not cut into sections the way a dump writes them.
    bool read(ZOLTBDB *db, const std::vector<std::string> &changed);
    // Starts over with the keys changed since the last dump, for a reading made before
    // they were all known.
    void restart(const std::vector<std::string> &changed)
    {
        changed_ = changed;
        next_ = 0;
    }
    // The next section when it is that of the unchanged share under key, passing over the
    // sections of changed shares before it; empty when the next section is another's.
    std::optional<std::string_view> takeShare(std::string_view key);
    // Passes over the next section when its text is section (a section kept as the
    // configuration had it, which the dump writes afresh); false when it is not.
    bool takeKept(std::string_view section);
    // The sections by index, for callers that go through them out of order.
    size_t size() const { return sections_.size(); }
    // The index of the first section not taken yet, passing over those of changed shares.
    size_t position();
    // The first section from `from` on whose name upper-cased is not below key, found by
    // binary search: the sections stand in the order of their keys. False when a name
    // cannot be upper-cased.
    bool lowerBound(size_t from, std::string_view key, size_t &at) const;
    // True when section at exists and its name upper-cased is key.
    bool hasKey(size_t at, std::string_view key) const;
    // The text of the sections from `from` up to (not including) `to`, as one piece.
    std::string_view textOf(size_t from, size_t to) const;
    // The name of section at, and the values of its access list lines ("invalid users",
    // "read list", "write list") where they stand in a share's section as a dump writes
    // it; false when the section is not laid out so.
    std::string_view nameAt(size_t at) const { return sections_[at].name; }
    bool accessLists(size_t at, std::string_view lists[3]) const;

private:
    struct Section {
        std::string_view name, text;
    };
    bool changedShare(const Section &section) const;
    void skipChanged();

    std::vector<account::FileText> texts_;
    std::vector<std::string> changed_;
    std::vector<Section> sections_;
    size_t next_ = 0;
};

}  // namespace zolt::share
