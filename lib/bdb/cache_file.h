// Internals of the keyed cache files shared by the record layer and the cache sets.
#pragma once

#include <db_185.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <zolt/bdb.h>

namespace zolt::bdb {

// Mode of cache files, and of those holding password hashes.
inline constexpr mode_t kCacheMode = 0644;
inline constexpr mode_t kSecretCacheMode = 0600;

inline DB *dbOf(const ZOLTBDB *handle) { return static_cast<DB *>(handle->pDb); }

// ZOLTBDbOpen with the mode a created file gets; an existing file of the caller loses
// every permission bit that mode lacks (a file is never widened).
ZOLTBDB *openCacheFile(const char *path, int flags, int fDup, mode_t mode);

// The device and inode of the open file; false (errno set) when it cannot be told.
bool openFileIdentity(const ZOLTBDB *handle, dev_t &dev, ino_t &ino);

// Records the code of a failed get, put, delete or cursor read by errno.
int dbErrnoCode(int err, int otherCode);

}  // namespace zolt::bdb
