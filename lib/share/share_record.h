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
// The access lists of a packed record (invalid users, write list, read list), read in
// place; false when the record is damaged (and would not unpack).
bool packedLists(std::string_view packed, std::string_view lists[3]);

// Kind of a share name: ZOLT_SHARE_KIND_USB, _SATA or _ORDINARY.
int shareKind(std::string_view name);

// True for the reserved sections of the configuration, in any case: the server's own
// "global", "homes" and "printers", and "home", which older configurations kept as one.
bool reservedSection(std::string_view name);

// True when text ends in white space, which a line of the configuration cannot keep.
bool endsInBlank(std::string_view text);

}  // namespace zolt::share

#include "bdb/cache_set.h"

namespace zolt::share {

const bdb::CacheSetSpec &shareSetSpec();

// ZOLTShareDBSet of a new share read from the configuration by the build: its name was
// stored before, so the rule for names new to the set does not apply. Not wrapped for C.
int storeReadShare(ZOLTSHAREDB *db, const ZOLTSHARE *share);

// The share stored under key (an upper-cased name) unpacked into the growable *out: 1; 0,
// with SLIB_E_NOSHARE, when there is none; -1 when it cannot be read or unpacked.
int shareByKey(ZOLTSHAREDB *db, std::string_view key, ZOLTSHARE **out);

}  // namespace zolt::share
