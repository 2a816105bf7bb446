// Where the account text files still name renamed users by their old names. A writer that
// dies after storing share or group records but before their write-back leaves a set that
// the next open rebuilds from the text files; that build keeps only the names of users that
// exist, so a renamed user's old name is gone from the set while the files still hold it.
// Finishing the rename puts the new name back wherever the files show the old one.
#pragma once

#include <string>
#include <vector>

#include <zolt/sz_hash.h>

namespace zolt::useradmin {

struct Listing {
    std::string holder;   // the share or group whose list it is
    int list = 0;         // of a share: 0 deny, 1 read-write, 2 read-only; of a group: 0
    std::string newName;  // the name the list should hold now
};

struct Listings {
    std::vector<Listing> shares;
    std::vector<Listing> groups;
};

// The lists of the SMB configuration and of the group file that name a user the map
// renames (upper-cased old name -> new name). Files that cannot be read add nothing.
Listings listingsInFiles(const SLIBSzHash *map);

// Appends to list number `list` of holder (its names, or its comma-separated text) the new
// names that listings give for it and that it lacks in any letter case; true when it added
// one.
bool restoreListed(const std::vector<Listing> &listings, const char *holder, int list, std::vector<std::string> &names);
bool restoreListed(const std::vector<Listing> &listings, const char *holder, int list, std::string &text);

}  // namespace zolt::useradmin
