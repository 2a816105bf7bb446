// Renamed users in the lists that name them: the access lists of shares and the member
// lists of groups, driven by the rename map (upper-cased old name -> new name).
#pragma once

#include <string>

#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_hash.h>

namespace zolt::useradmin {

// The comma-separated list with every entry the map names replaced (empty entries
// dropped); false when nothing was replaced. -1 on a failure (an entry that cannot be
// upper-cased), 1 replaced, 0 unchanged.
int renameInList(const char *list, const SLIBSzHash *map, std::string &out);

// The renames in the access lists of every share of the open set, then its write-back.
int renameInShares(ZOLTSHAREDB *shares, const SLIBSzHash *map);
// The renames in the member lists of the groups of the open set, then its write-back.
int renameInGroups(ZOLTGROUPDB *groups, const SLIBSzHash *map);

}  // namespace zolt::useradmin
