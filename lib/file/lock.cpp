// The appliance's advisory lock files. Locks are always taken and released in table
// order, so two programs using this library cannot deadlock on them; holds within one
// process are counted rather than re-locked.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <vector>

#include <zolt/lock.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "file/lock_stats.h"

namespace {

struct LockEntry {
    FILE *handle;
    const char *path;
    unsigned bit;
    int holdCount;
    int mode;
};

std::array<LockEntry, 18> g_locks = {{
    {nullptr, "/tmp/lock/lock_zoltinfo", SLIB_LOCK_ZOLTINFO, 0, 0},
    {nullptr, "/tmp/lock/lock_pw", SLIB_LOCK_PW, 0, 0},
    {nullptr, "/tmp/lock/lock_gr", SLIB_LOCK_GR, 0, 0},
    {nullptr, "/tmp/lock/lock_rc", SLIB_LOCK_RC, 0, 0},
    {nullptr, "/tmp/lock/lock_host", SLIB_LOCK_HOST, 0, 0},
    {nullptr, "/tmp/lock/lock_smb", SLIB_LOCK_SMB, 0, 0},
    {nullptr, "/tmp/lock/lock_exports", SLIB_LOCK_EXPORTS, 0, 0},
    {nullptr, "/tmp/lock/lock_nw", SLIB_LOCK_NW, 0, 0},
    {nullptr, "/tmp/lock/lock_apple", SLIB_LOCK_APPLE, 0, 0},
    {nullptr, "/tmp/lock/lock_snmp", SLIB_LOCK_SNMP, 0, 0},
    {nullptr, "/tmp/lock/lock_win", SLIB_LOCK_WIN, 0, 0},
    {nullptr, "/tmp/lock/lock_tapebkp", SLIB_LOCK_TAPEBKP, 0, 0},
    {nullptr, "/tmp/lock/lock_connect", SLIB_LOCK_CONNECT, 0, 0},
    {nullptr, "/tmp/lock/lock_usbidmap", SLIB_LOCK_USBIDMAP, 0, 0},
    {nullptr, "/tmp/lock/lock_duseruid", SLIB_LOCK_DUSERUID, 0, 0},
    {nullptr, "/tmp/lock/lock_dusergid", SLIB_LOCK_DUSERGID, 0, 0},
    {nullptr, "/tmp/lock/lock_fstab", SLIB_LOCK_FSTAB, 0, 0},
    {nullptr, "/tmp/lock/lock_hotswap", SLIB_LOCK_HOTSWAP, 0, 0},
}};

// The lock directory without its final "/", so that a link in its place is seen as one.
constexpr const char *kLockDir = "/tmp/lock";

unsigned allLockBits()
{
    unsigned bits = 0;
    for (const LockEntry &e : g_locks) bits |= e.bit;
    return bits;
}

// Drops the lock and closes the stream; false when either failed.
bool releaseEntry(LockEntry &e)
{
    bool ok = true;
    if (flock(fileno(e.handle), LOCK_UN) != 0) ok = ZOLT_FAIL_ERRNO(false, SLIB_E_UNLOCK, "flock(%s, LOCK_UN)", e.path);
    if (fclose(e.handle) != 0) ok = ZOLT_FAIL_ERRNO(false, SLIB_E_UNLOCK, "close(%s)", e.path);
    e.handle = nullptr;
    e.holdCount = 0;
    e.mode = 0;
    return ok;
}

// What one attempt changed, so that a failed attempt can be undone exactly.
struct Attempt {
    std::vector<LockEntry *> opened;
    std::vector<LockEntry *> counted;

    void undo()
    {
        for (LockEntry *e : counted) --e->holdCount;
        for (LockEntry *e : opened) {
            if (e->handle) {
                flock(fileno(e->handle), LOCK_UN);
                fclose(e->handle);
            }
            e->handle = nullptr;
            e->holdCount = 0;
            e->mode = 0;
        }
        counted.clear();
        opened.clear();
    }
};

enum class AttemptResult { Taken, Busy, Refused };

unsigned long g_attempts = 0;

// Opens a lock file for reading: close-on-exec (a program started while the lock is held
// must not keep it), without following a link planted in the lock directory, without
// blocking, and only when it is a regular file.
FILE *openLockFile(const char *path) { return zolt::openRegularFile(path, O_RDONLY | O_NOFOLLOW, "r").release(); }

AttemptResult tryLockOnce(unsigned bits, int op)
{
    ++g_attempts;
    Attempt attempt;
    // Room for every entry first: nothing below can then fail half-way through an attempt.
    attempt.opened.reserve(g_locks.size());
    attempt.counted.reserve(g_locks.size());
    unsigned taken = 0;
    for (LockEntry &e : g_locks) {
        if (!(bits & e.bit)) continue;
        if (e.handle) {
            ++e.holdCount;
            attempt.counted.push_back(&e);
            if (e.mode == SLIB_LOCK_SH && op == SLIB_LOCK_EX) {
                attempt.undo();
                return AttemptResult::Refused;
            }
            taken |= e.bit;
            continue;
        }
        FILE *f = openLockFile(e.path);
        if (!f) continue;
        e.handle = f;
        e.holdCount = 1;
        attempt.opened.push_back(&e);
        if (flock(fileno(f), op) != 0) {
            attempt.undo();
            return AttemptResult::Busy;
        }
        e.mode = op;
        taken |= e.bit;
    }
    if (taken == bits) return AttemptResult::Taken;
    attempt.undo();
    return AttemptResult::Busy;
}

void sleepRetryInterval()
{
    struct timespec delay = {0, 50 * 1000 * 1000};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

// Opens the lock directory, creating it when it is missing. It decides who may take the
// appliance's locks, so it must be one that only root or this user controls: a real
// directory (no link), owned by root or the caller, writable by nobody else.
zolt::UniqueFd openLockDirectory()
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    zolt::UniqueFd dir(open(kLockDir, flags));
    // A directory this user may search but not list still serves (its files are then
    // looked up one by one).
    if (!dir && errno == EACCES) dir.reset(open(kLockDir, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir && errno == ENOENT) {
        if (mkdir(kLockDir, 0700) == 0) {
            if (chmod(kLockDir, 0755) != 0) return ZOLT_FAIL_ERRNO(zolt::UniqueFd(), SLIB_E_MKDIR, "chmod(%s)", kLockDir);
        } else if (errno != EEXIST) {  // another process may have just made it
            return ZOLT_FAIL_ERRNO(zolt::UniqueFd(), SLIB_E_MKDIR, "mkdir(%s)", kLockDir);
        }
        dir.reset(open(kLockDir, flags));
    }
    if (!dir) {
        if (errno == ELOOP || errno == ENOTDIR)
            return ZOLT_FAIL(zolt::UniqueFd(), SLIB_E_MKDIR, "%s is not a directory", kLockDir);
        return ZOLT_FAIL_ERRNO(zolt::UniqueFd(), SLIB_E_MKDIR, "open(%s)", kLockDir);
    }
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return ZOLT_FAIL_ERRNO(zolt::UniqueFd(), SLIB_E_STAT, "fstat(%s)", kLockDir);
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return ZOLT_FAIL(zolt::UniqueFd(), SLIB_E_ACCESS, "%s refused: owner %u, mode %04o", kLockDir,
                         static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return dir;
}

// The lock file's name inside the lock directory.
const char *nameOf(const LockEntry &e) { return e.path + sizeof "/tmp/lock/" - 1; }

// True when the directory entry d of dir is a regular file.
bool isRegularEntry(int dir, const struct dirent64 &d)
{
    if (d.d_type != DT_UNKNOWN) return d.d_type == DT_REG;
    struct stat st;  // a file system that does not give the type with the name
    return fstatat(dir, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The bits of the lock files that stand in the directory as regular files. Every lock
// request checks them, so the directory is read directly (usually one system call, ended
// as soon as every lock file has been seen) rather than looked up file by file.
unsigned regularLockFiles(int dir)
{
    alignas(struct dirent64) char buf[4096];
    const unsigned all = allLockBits();
    unsigned seen = 0;
    unsigned present = 0;
    ssize_t n;
    while (seen != all && (n = getdents64(dir, buf, sizeof buf)) != 0) {
        if (n < 0) {  // a directory this user may search but not read: look each file up
            struct stat st;
            for (const LockEntry &e : g_locks)
                if (!(seen & e.bit) && fstatat(dir, nameOf(e), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    present |= e.bit;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto &d = *reinterpret_cast<const struct dirent64 *>(buf + at);
            at += d.d_reclen;
            for (const LockEntry &e : g_locks) {
                if (strcmp(d.d_name, nameOf(e)) != 0) continue;
                seen |= e.bit;
                if (isRegularEntry(dir, d)) present |= e.bit;
                break;
            }
        }
    }
    return present;
}

// Creates a missing lock file; a link or anything else that is not a regular file in its
// place is refused, never followed or truncated.
int createLockFile(const char *path)
{
    zolt::UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "create(%s)", path);
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_STAT, "fstat(%s)", path);
    if (!S_ISREG(st.st_mode)) return ZOLT_FAIL(-1, SLIB_E_OPEN, "%s is not a regular file", path);
    return 0;
}

}  // namespace

namespace zolt {
unsigned long lockAttemptsMade() { return g_attempts; }
}  // namespace zolt

extern "C" {

int SLIBFileLockCheckDir(void)
{
    const zolt::UniqueFd dir = openLockDirectory();
    if (!dir) return -1;
    const unsigned present = regularLockFiles(dir.get());
    for (const LockEntry &e : g_locks) {
        if (!(present & e.bit) && createLockFile(e.path) != 0) return -1;
    }
    return 0;
}

int ErrSLIBFileLock(int iRequest, int iTimeout)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const int op = iRequest & 0xF;
        const unsigned bits = static_cast<unsigned>(iRequest) & ~0xFu;
        if ((op != SLIB_LOCK_SH && op != SLIB_LOCK_EX) || (bits & ~allLockBits()) != 0 || iRequest < 0)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        if (SLIBFileLockCheckDir() != 0) return -1;

        const long attempts = iTimeout < 0 ? 0 : static_cast<long>(iTimeout) * 20 + 1;
        for (long i = 0; i < attempts; ++i) {
            switch (tryLockOnce(bits, op)) {
            case AttemptResult::Taken:
                return 0;
            case AttemptResult::Refused:
                return ZOLT_FAIL(-1, SLIB_E_LOCK, "lock 0x%X: a shared hold cannot become exclusive", iRequest);
            case AttemptResult::Busy:
                break;
            }
            if (iTimeout != 0 && i + 1 < attempts) sleepRetryInterval();
        }
        return ZOLT_FAIL(-1, SLIB_E_LOCK, "lock 0x%X not obtained within %d s", iRequest, iTimeout);
    });
}

int SLIBFileUnlock(int iBits)
{
    int result = 0;
    for (LockEntry &e : g_locks) {
        if (!e.handle || !(static_cast<unsigned>(iBits) & e.bit)) continue;
        if (e.holdCount > 1) {
            --e.holdCount;
            continue;
        }
        if (!releaseEntry(e)) result = -1;
    }
    return result;
}

int SLIBFileLockCloseAll(void)
{
    int result = 0;
    for (LockEntry &e : g_locks) {
        if (e.handle && fclose(e.handle) != 0) result = -1;
        e.handle = nullptr;
        e.holdCount = 0;
        e.mode = 0;
    }
    return result;
}

}  // extern "C"
