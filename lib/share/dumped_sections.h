// The SMB configuration as the last dump of the share set wrote it, cut into its sections,
// so that the next dump copies the sections of unchanged shares byte for byte instead of
// formatting them again (see account/dump_notes.h for what proves the file is that version).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>

namespace zolt::share {

class DumpedSections {
public:
    // Reads the configuration; false when it is not provably what the last dump of db wrote,
    // or is not cut into sections the way a dump writes them.
    bool read(ZOLTBDB *db, const std::vector<std::string> &changed);
    // The next section when it is that of the unchanged share under key, passing over the
    // sections of changed shares before it; empty when the next section is another's.
    std::optional<std::string_view> takeShare(std::string_view key);
    // Passes over the next section when its text is section (a section kept as the
    // configuration had it, which the dump writes afresh); false when it is not.
    bool takeKept(std::string_view section);
    // True when every section left belongs to a changed share.
    bool finished();

private:
    struct Section {
        std::string_view name, text;
    };
    bool changedShare(const Section &section) const;
    void skipChanged();

    std::vector<std::string> texts_;
    std::vector<std::string> changed_;
    std::vector<Section> sections_;
    size_t next_ = 0;
};

}  // namespace zolt::share
