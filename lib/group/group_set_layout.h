// The group cache set described to the cache set life cycle.
#pragma once

#include <string>
#include <string_view>

#include "bdb/cache_set.h"

namespace zolt::group {

const bdb::CacheSetSpec &groupSetSpec();

constexpr std::string_view kCurrentGidKey = "#CURRENT_GID";
constexpr const char *kGidIndexTag = "_@GID__INDEX@_";

// "%06d" of gid: the key of the id file.
std::string gidKey(long gid);

}  // namespace zolt::group
