// Renamed users in the lists that name them: the access lists of shares and the member
// lists of groups, driven by the rename map (upper-cased old name -> new name).
#pragma once

#include <string>

#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_hash.h>
#include <zolt/user.h>

#include "useradmin/stale_listings.h"

namespace zolt::useradmin {

// The comma-separated list with every entry the map names replaced (empty entries
// dropped); false when nothing was replaced. -1 on a failure (an entry that cannot be
// upper-cased), 1 replaced, 0 unchanged.
int renameInList(const char *list, const SLIBSzHash *map, std::string &out);

// The renames in the access lists of every share of the open set, then its write-back.
// The new names of `restore` are added where a list lacks them (see stale_listings.h).
int renameInShares(ZOLTSHAREDB *shares, const SLIBSzHash *map, const std::vector<Listing> &restore = {});
// The renames in the member lists of the groups of the open set, then its write-back;
// members are canonicalised against the open user set (null: a set opened for each
// write); `restore` as for the shares.
int renameInGroups(ZOLTGROUPDB *groups, ZOLTUSERDB *users, const SLIBSzHash *map,
                   const std::vector<Listing> &restore = {});

}  // namespace zolt::useradmin
