// The user cache set described to the cache set life cycle.
#pragma once

#include <string>
#include <string_view>

#include <zolt/user.h>

#include "bdb/cache_set.h"

namespace zolt::user {

const bdb::CacheSetSpec &userSetSpec();

constexpr std::string_view kCurrentUidKey = "#CURRENT_UID";

// "%06d" of uid: the key of the uid file.
std::string uidKey(long uid);

// Deletes the user under key (ZOLTUserDBDelete). inWrite: within a write of the set that has
// marked it unsaved, noted key as changed and taken the id mark away already (a rename).
int deleteUser(ZOLTUSERDB *db, const char *key, bool inWrite);

}  // namespace zolt::user
