/*
 * Finds, in the SMB configuration and the group file, list entries still naming a user under an
 * old name that the rename map knows. listingsInFiles records each one as a Listing through
 * eachLine and addRenamed. restoreListed then filters those records by list number and holder and
 * merges the new names into a stored list.
 */
#include "useradmin/stale_listings.h"

#include <strings.h>

#include <string_view>

#include <zolt/group.h>
#include <zolt/share.h>

#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "account/account_file.h"

namespace zolt::useradmin {

namespace {

std::string_view trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    // Spaces, tabs, CR and LF go from both ends; text made only of them yields an empty view.
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Adds a listing for each entry of the comma-separated list that the map renames.
void addRenamed(std::string_view list, const SLIBSzHash *map, const std::string &holder, int index,
                std::vector<Listing> &out)
{
    for (std::string_view entry : account::splitFields(list, ',')) {
        entry = trimmed(entry);
        std::string key;
        // Entries that are empty, begin with '@' or give no upper-cased key are skipped; the map
        // is looked up by that upper-cased key.
        if (entry.empty() || entry[0] == '@' || !account::upperKey(entry, key, 493)) continue;
        if (const char *name = SzSLIBSzHashGetValue(map, key.c_str())) out.push_back({holder, index, name});
    }
}

template <typename Visit>
void eachLine(const char *path, Visit visit)
{
    UniqueFile in(fopen(path, "re"));
    if (!in) return;
    LineReader reader(in.get());
    while (reader.next()) visit(trimmed(reader.line()));
}

void shareListings(const SLIBSzHash *map, std::vector<Listing> &out)
{
    static constexpr const char *kLists[] = {"invalid users", "write list", "read list"};
    std::string section;
    eachLine(ZOLT_SMB_CONF, [&](std::string_view line) {
        // A "[name]" line starts a section; lines before the first section or without '=' are
        // ignored.
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            section = std::string(line.substr(1, line.size() - 2));
            return;
        }
        const size_t eq = line.find('=');
        if (section.empty() || eq == std::string_view::npos) return;
        const std::string_view key = trimmed(line.substr(0, eq));
        // The list number is the key's position here: 0 invalid users, 1 write list, 2 read list;
        // keys match exactly after trimming.
        for (int i = 0; i < 3; ++i)
            if (key == kLists[i]) addRenamed(line.substr(eq + 1), map, section, i, out);
    });
}

void groupListings(const SLIBSzHash *map, std::vector<Listing> &out)
{
    eachLine(ZOLT_GROUP_FILE, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        const auto fields = account::splitFields(line);
        // Only four-field lines count: the first field names the group, the fourth holds its
        // members, always list 0.
        if (fields.size() == 4) addRenamed(fields[3], map, std::string(fields[0]), 0, out);
    });
}

bool holds(const std::vector<std::string> &names, const std::string &name)
{
    for (const std::string &n : names)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

}  // namespace

Listings listingsInFiles(const SLIBSzHash *map)
{
    Listings found;
    shareListings(map, found.shares);
    groupListings(map, found.groups);
    return found;
}

bool restoreListed(const std::vector<Listing> &listings, const char *holder, int list, std::vector<std::string> &names)
{
    bool added = false;
    for (const Listing &l : listings) {
        // Holders compare regardless of case, and a name already present in any case is skipped.
        // Example: names {"bob"}, listings "Ann" and "ann" gives "Ann" appended once, true.
        if (l.list != list || strcasecmp(l.holder.c_str(), holder) != 0 || holds(names, l.newName)) continue;
        names.push_back(l.newName);
        added = true;
    }
    return added;
}

bool restoreListed(const std::vector<Listing> &listings, const char *holder, int list, std::string &text)
{
    std::vector<std::string> names;
    // Entries are not trimmed and empty ones are dropped; unchanged text is never rewritten.
    // Example: "a,,b" gaining "c" becomes "a,b,c".
    for (std::string_view entry : account::splitFields(text, ','))
        if (!entry.empty()) names.emplace_back(entry);
    if (!restoreListed(listings, holder, list, names)) return false;
    text.clear();
    for (const std::string &name : names) text += (text.empty() ? "" : ",") + name;
    return true;
}

}  // namespace zolt::useradmin
