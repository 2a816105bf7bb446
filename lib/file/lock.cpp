// The appliance's advisory lock files. Locks are always taken and released in table
// order, so two programs using this library cannot deadlock on them; holds within one
// process are counted rather than re-locked.
#include <errno.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <vector>

#include <zolt/lock.h>

#include "common/error_site.h"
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
    if (flock(fileno(e.handle), LOCK_UN) != 0) {
        ZOLT_SET_ERR(SLIB_E_UNLOCK);
        ok = false;
    }
    if (fclose(e.handle) != 0) {
        ZOLT_SET_ERR(SLIB_E_UNLOCK);
        ok = false;
    }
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

AttemptResult tryLockOnce(unsigned bits, int op)
{
    ++g_attempts;
    Attempt attempt;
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
        FILE *f = fopen(e.path, "r");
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

bool isRegularFile(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

namespace zolt {
unsigned long lockAttemptsMade() { return g_attempts; }
}  // namespace zolt

extern "C" {

int SLIBFileLockCheckDir(void)
{
    struct stat st;
    if (stat(SLIB_LOCK_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (mkdir(SLIB_LOCK_DIR, 0700) != 0 || chmod(SLIB_LOCK_DIR, 0755) != 0) {
            ZOLT_SET_ERR(SLIB_E_MKDIR);
            return -1;
        }
    }
    for (const LockEntry &e : g_locks) {
        if (isRegularFile(e.path)) continue;
        FILE *f = fopen(e.path, "w");
        if (!f) {
            ZOLT_SET_ERR(SLIB_E_OPEN);
            return -1;
        }
        fclose(f);
    }
    return 0;
}

int ErrSLIBFileLock(int request, int timeoutSeconds)
{
    const int op = request & 0xF;
    const unsigned bits = static_cast<unsigned>(request) & ~0xFu;
    if ((op != SLIB_LOCK_SH && op != SLIB_LOCK_EX) || (bits & ~allLockBits()) != 0 || request < 0) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    if (SLIBFileLockCheckDir() != 0) return -1;

    const long attempts = timeoutSeconds < 0 ? 0 : static_cast<long>(timeoutSeconds) * 20 + 1;
    for (long i = 0; i < attempts; ++i) {
        switch (tryLockOnce(bits, op)) {
        case AttemptResult::Taken:
            return 0;
        case AttemptResult::Refused:
            ZOLT_SET_ERR(SLIB_E_LOCK);
            return -1;
        case AttemptResult::Busy:
            break;
        }
        if (timeoutSeconds != 0 && i + 1 < attempts) sleepRetryInterval();
    }
    ZOLT_SET_ERR(SLIB_E_LOCK);
    return -1;
}

int SLIBFileUnlock(int bits)
{
    int result = 0;
    for (LockEntry &e : g_locks) {
        if (!e.handle || !(static_cast<unsigned>(bits) & e.bit)) continue;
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
