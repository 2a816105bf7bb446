// Opening and closing keyed cache files. Cache files live at fixed names in the
// world-writable /tmp, so a file is only used when it is what it claims to be: a regular
// file (not a link) owned by root or the caller that nobody else may write. A new file is
// made complete in a private directory and linked into place, so no one can plant
// anything at its name in between and it never appears half made.
#include <errno.h>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bdb/cache_file.h"
#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"

namespace zolt::bdb {

namespace {

struct FreeHandle {
    void operator()(ZOLTBDB *h) const { std::free(h); }
};
using HandlePtr = std::unique_ptr<ZOLTBDB, FreeHandle>;

// The code an open failure records by errno; unmapped errnos log at notice level.
ZOLTBDB *openFailure(int err)
{
    switch (err) {
    case EINVAL:
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_INVAL);
    case EACCES:
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_ACCESS);
    case ENOSPC:
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_NOSPACE);
    case ENOENT:
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_NOFILE);
    default:
        errno = err;
        logf(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", __FILE_NAME__, __LINE__, err);
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_OPEN);
    }
}

// Why a file found at a cache path cannot be trusted, or null when it can.
const char *untrusted(const struct stat &st)
{
    if (S_ISLNK(st.st_mode)) return "is a symbolic link";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != 0 && st.st_uid != geteuid()) return "is owned by another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by other users";
    return nullptr;
}

DB *dbopenFile(const char *path, int flags, int fDup)
{
    BTREEINFO info{};
    info.flags = R_DUP;
    return dbopen(path, flags, 0666, DB_BTREE, fDup == 1 ? &info : nullptr);
}

// Makes an empty B-tree file at path, owned by the caller with the given mode, unless
// something is there already. 0 made, 1 something exists, -1 failed (errno set).
int createFile(const std::string &path, int fDup, mode_t mode)
{
    const size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string privateDir = dir + ".zoltbdb.XXXXXX";
    if (!mkdtemp(privateDir.data())) return -1;
    const std::string fresh = privateDir + "/db";
    int result = -1;
    if (DB *db = dbopenFile(fresh.c_str(), O_RDWR | O_CREAT, fDup)) {
        const bool made = fchmod(db->fd(db), mode) == 0;
        const int err = errno;
        const bool closed = db->close(db) == 0;
        errno = err;
        if (made && closed) {
            if (link(fresh.c_str(), path.c_str()) == 0)
                result = 0;
            else if (errno == EEXIST)
                result = 1;
        }
    }
    const int err = errno;
    unlink(fresh.c_str());
    rmdir(privateDir.c_str());
    errno = err;
    return result;
}

// Checks the opened file against the path: the same regular file, still trusted.
bool sameTrustedFile(const char *path, DB *db, mode_t mode)
{
    struct stat opened;
    struct stat named;
    if (fstat(db->fd(db), &opened) != 0 || lstat(path, &named) != 0) return false;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return false;
    if (untrusted(opened)) return false;
    const mode_t extra = opened.st_mode & 07777 & ~mode;
    if (extra != 0 && opened.st_uid == geteuid()) {
        if (fchmod(db->fd(db), opened.st_mode & mode) != 0)
            logf(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", __FILE_NAME__, __LINE__, errno);
    }
    return true;
}

ZOLTBDB *openChecked(const char *path, int flags, int fDup, mode_t mode)
{
    HandlePtr handle(static_cast<ZOLTBDB *>(std::calloc(1, sizeof(ZOLTBDB))));
    if (!handle) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "cannot allocate the handle of %s", path);
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st;
        if (lstat(path, &st) != 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) return openFailure(errno);
            const int made = createFile(path, fDup, mode);
            if (made < 0) return openFailure(errno);
            continue;  // look again at what is there now
        }
        if (S_ISDIR(st.st_mode)) return openFailure(EISDIR);
        if (const char *why = untrusted(st))
            return ZOLT_FAIL(nullptr, SLIB_E_ACCESS, "refusing cache file %s: it %s", path, why);
        DB *db = dbopenFile(path, flags & ~(O_CREAT | O_EXCL | O_TRUNC), fDup);
        if (!db) return openFailure(errno);
        if (!sameTrustedFile(path, db, mode)) {
            db->close(db);
            return ZOLT_FAIL(nullptr, SLIB_E_ACCESS, "refusing cache file %s: it changed while it was opened", path);
        }
        handle->pDb = db;
        handle->cursorType = BDB_CURSOR_NEXT;
        return handle.release();
    }
    return ZOLT_FAIL(nullptr, SLIB_E_OPEN, "cache file %s keeps changing while it is opened", path);
}

}  // namespace

ZOLTBDB *openCacheFile(const char *path, int flags, int fDup, mode_t mode)
{
    if (!path || !*path) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "no cache file path");
    return ZOLT_C_BOUNDARY(static_cast<ZOLTBDB *>(nullptr), [&] { return openChecked(path, flags, fDup, mode); });
}

bool openFileIdentity(const ZOLTBDB *handle, dev_t &dev, ino_t &ino)
{
    struct stat st;
    if (!handle || !handle->pDb) {
        errno = EBADF;
        return false;
    }
    DB *db = dbOf(handle);
    if (fstat(db->fd(db), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

int dbErrnoCode(int err, int otherCode)
{
    switch (err) {
    case EIO:
        return SLIB_E_IO;
    case EINTR:
        return SLIB_E_INTR;
    case ENOSPC:
        return otherCode == SLIB_E_DBGET ? otherCode : SLIB_E_NOSPACE;
    default:
        return otherCode;
    }
}

}  // namespace zolt::bdb

extern "C" ZOLTBDB *ZOLTBDbOpen(const char *szPath, int iFlags, int fDup)
{
    return zolt::bdb::openCacheFile(szPath, iFlags, fDup, zolt::bdb::kCacheMode);
}

extern "C" int ZOLTBDbClose(ZOLTBDB *pBdb)
{
    if (!pBdb) return ZOLT_FAIL(-1, SLIB_E_PARAM, "no cache file handle");
    if (DB *d = zolt::bdb::dbOf(pBdb)) {
        if (d->close(d) != 0) {
            const int err = errno;
            zolt::logf(LOG_ERR, "%s:%d errno=%d/%m, db->close failed.", __FILE_NAME__, __LINE__, err);
            const int code = err == EIO      ? SLIB_E_IO
                             : err == EINTR  ? SLIB_E_INTR
                             : err == ENOSPC ? SLIB_E_NOSPACE
                             : err == EROFS  ? SLIB_E_ROFS
                                             : 0;
            if (code != 0) SLIBErrorSetAt(code, __FILE_NAME__, __LINE__);
        }
    }
    pBdb->pDb = nullptr;
    std::free(pBdb);
    return 0;
}
