// The user cache set described to the cache set life cycle.
#pragma once

#include <string>
#include <string_view>

#include "bdb/cache_set.h"

namespace zolt::user {

const bdb::CacheSetSpec &userSetSpec();

constexpr std::string_view kCurrentUidKey = "#CURRENT_UID";

// "%06d" of uid: the key of the uid file.
std::string uidKey(long uid);

}  // namespace zolt::user
