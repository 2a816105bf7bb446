// What tells two versions of a source text file apart, kept in a cache file beside its
// whole-second sync time: the modification and change times to the nanosecond, the size,
// the inode and the device. A file replaced or rewritten within the second of the last
// sync differs in at least one of them (a rename gives a new inode, an edit in place a new
// change time), so such a change is never taken for the version the cache was built from.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string_view>

#include <zolt/bdb.h>

namespace zolt::bdb {

// The control key of the stamp (stored without terminator, like the sync time's).
inline constexpr char kSourceStampKey[] = "#ZOLT@SYNC@STAMP";

// Stores the stamp of the source version st describes. 0, or -1 with the code of ZOLTBDbSet.
int storeSourceStamp(ZOLTBDB *db, const struct stat &st);

// 1 when the stored stamp is that of the version st describes; 0 when it is another's or
// none is stored (a cache made before stamps were kept); -1 when it cannot be read (the
// code of ZOLTBDbGet, or SLIB_E_DBGET for a record of the wrong size).
int sourceStampMatches(ZOLTBDB *db, const struct stat &st);

// The same for the versions of several files kept under another control key ("#..."), in
// the order given.
int storeSourceStamps(ZOLTBDB *db, std::string_view key, std::span<const struct stat> versions);
int sourceStampsMatch(ZOLTBDB *db, std::string_view key, std::span<const struct stat> versions);

}  // namespace zolt::bdb
