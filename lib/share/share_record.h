// The share record in memory and in its packed cache form.
#pragma once

#include <string>
#include <string_view>

#include <zolt/share.h>

namespace zolt::share {

// The packed cache value of a compact record.
std::string packShare(const ZOLTSHARE &share);
// Unpacks a cache value into the growable record *out. False with SLIB_E_FORMAT or the grow code.
bool unpackShare(std::string_view packed, ZOLTSHARE **out);

// Kind of a share name: ZOLT_SHARE_KIND_USB, _SATA or _ORDINARY.
int shareKind(std::string_view name);

// True for the reserved sections "global", "home" and "printers" (any case).
bool reservedSection(std::string_view name);

}  // namespace zolt::share

#include "bdb/cache_set.h"

namespace zolt::share {

const bdb::CacheSetSpec &shareSetSpec();

}  // namespace zolt::share
