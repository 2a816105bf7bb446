// The cache set life cycle: open, check, rebuild beside the live set, swap in, reopen.
#include "bdb/cache_set.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <zolt/lock.h>

#include "bdb/cache_file.h"
#include "bdb/cache_path.h"
#include "common/remove_tree.h"
#include "bdb/source_stamp.h"
#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"

namespace zolt::bdb {

namespace {

constexpr size_t kPathMax = 4096;
// How long a process waits for another's rebuild of the same set.
constexpr int kRebuildWaitSeconds = 60;

mode_t modeOf(const CacheFileSpec &file) { return file.holdsSecrets ? kSecretCacheMode : kCacheMode; }

// prefix + suffix, or empty when it does not fit the path buffer.
std::string pathOf(const std::string &prefix, const CacheFileSpec &file)
{
    std::string path = prefix + file.suffix;
    return path.size() < kPathMax ? path : std::string();
}

struct SetCloser {
    const CacheSetSpec *layout;
    void operator()(void *set) const { closeSet(*layout, set); }
};
using SetPtr = std::unique_ptr<void, SetCloser>;

SetPtr newSet(const CacheSetSpec &layout)
{
    void *set = std::calloc(1, layout.recordSize);
    if (!set) throw std::bad_alloc();
    return SetPtr(set, SetCloser{&layout});
}

void closeFiles(const CacheSetSpec &layout, void *set)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        ZOLTBDB *&h = fileOf(layout, set, i);
        if (h) (void)ZOLTBDbClose(h);
        h = nullptr;
    }
}

// Codes of an open failure that mean the file is missing or cannot be trusted or read as a
// cache, so the set is made afresh; other failures (memory, disk, interrupts) are passed on.
bool calledForFreshSet(int code)
{
    return code == SLIB_E_NOFILE || code == SLIB_E_INVAL || code == SLIB_E_ACCESS || code == SLIB_E_OPEN;
}

enum class OpenResult { Opened, NeedsFreshSet, Failed };

// Opens every file of the set under prefix read-write.
OpenResult openFiles(const CacheSetSpec &layout, const std::string &prefix, void *set)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const CacheFileSpec &file = layout.files[i];
        const std::string path = pathOf(prefix, file);
        if (path.empty()) return ZOLT_FAIL(OpenResult::Failed, SLIB_E_PARAM, "cache path too long: %s", prefix.c_str());
        ZOLTBDB *h = openCacheFile(path.c_str(), O_RDWR, file.duplicates ? 1 : 0, modeOf(file));
        if (!h) {
            const int code = SLIBErrorGet();
            if (calledForFreshSet(code)) return OpenResult::NeedsFreshSet;
            logf(LOG_ERR, "%s:%d ZOLTBDbOpen [%s] failed. zolterr=0x%04X", __FILE_NAME__, __LINE__, path.c_str(), code);
            return OpenResult::Failed;
        }
        fileOf(layout, set, i) = h;
    }
    return OpenResult::Opened;
}

// Serialises rebuilds of one set between processes (flock on the set's lock file).
class RebuildLock {
public:
    bool take(const char *path)
    {
        fd_.reset(::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd_ && errno == ENOENT && SLIBFileLockCheckDir() == 0)
            fd_.reset(::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd_) return ZOLT_FAIL_ERRNO(false, SLIB_E_LOCK, "cannot open the rebuild lock %s", path);
        for (int i = 0; i < kRebuildWaitSeconds * 20; ++i) {
            if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return ZOLT_FAIL_ERRNO(false, SLIB_E_LOCK, "cannot lock %s", path);
            struct timespec pause{0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        return ZOLT_FAIL(false, SLIB_E_LOCK, "another rebuild holds %s for too long", path);
    }

private:
    UniqueFd fd_;  // closing it releases the lock
};

// Removes the build directories of rebuilds that were interrupted (the process died).
// Runs under the rebuild lock, so no rebuild of this set is under way; only directories of
// the caller with the exact name pattern are touched.
void removeInterruptedBuilds(const std::string &base)
{
    glob_t found{};
    const std::string pattern = base + ".??????";
    if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            struct stat st;
            const std::string dir = found.gl_pathv[i];
            if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
            removeTree(dir);
        }
    }
    globfree(&found);
}

// The code of a failed stat of a source text file.
int sourceStatCode(int err)
{
    return err == EACCES ? SLIB_E_ACCESS : err == ENOMEM ? SLIB_E_NOMEM : err == ENOENT ? SLIB_E_NOENT : SLIB_E_STAT;
}

// The version of each file's source as stat finds it now (err 0), or why it cannot.
struct SourceVersion {
    int err = 0;
    struct stat st {};
};

std::vector<SourceVersion> sourceVersions(const CacheSetSpec &layout)
{
    std::vector<SourceVersion> versions(layout.files.size());
    for (size_t i = 0; i < layout.files.size(); ++i)
        if (layout.files[i].source && stat(layout.files[i].source, &versions[i].st) != 0) versions[i].err = errno;
    return versions;
}

// Stores, for each file fed from a source, that source's version as its sync time (whole
// seconds) and its stamp.
int storeVersions(const CacheSetSpec &layout, void *set, const std::vector<SourceVersion> &versions)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const CacheFileSpec &file = layout.files[i];
        if (!file.source) continue;
        if (versions[i].err != 0) {
            errno = versions[i].err;
            logf(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", __FILE_NAME__, __LINE__, file.source, versions[i].err);
            return ZOLT_FAIL_QUIET(-1, sourceStatCode(versions[i].err));
        }
        ZOLTBDB *h = fileOf(layout, set, i);
        if (ZOLTBDbConfSyncTimeSet(h, static_cast<int32_t>(versions[i].st.st_mtime)) != 0 ||
            storeSourceStamp(h, versions[i].st) != 0) {
            logf(LOG_ERR, "%s:%d ZOLTBDbConfSyncTimeSet() failed!! zolterr=0x%04X", __FILE_NAME__, __LINE__,
                 SLIBErrorGet());
            return -1;
        }
    }
    return 0;
}

bool allPresent(const std::vector<SourceVersion> &versions)
{
    for (const SourceVersion &v : versions)
        if (v.err != 0) return false;
    return true;
}

// Creates every file of a set under prefix, marks each current and builds the set. The
// set is stamped with the sources as they were before the build read them: a source that
// changes while it is read then shows as changed at the next check.
bool buildInto(const CacheSetSpec &layout, const std::string &prefix)
{
    const std::vector<SourceVersion> before = sourceVersions(layout);
    if (layout.checkSources && layout.checkSources() != 0) return false;
    SetPtr set = newSet(layout);
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const CacheFileSpec &file = layout.files[i];
        const std::string path = pathOf(prefix, file);
        ZOLTBDB *h = openCacheFile(path.c_str(), O_RDWR | O_CREAT, file.duplicates ? 1 : 0, modeOf(file));
        if (!h) {
            logf(LOG_ERR, "%s:%d ZOLTBDbOpen [%s] failed. zolterr=0x%04X", __FILE_NAME__, __LINE__, path.c_str(),
                 SLIBErrorGet());
            return false;
        }
        fileOf(layout, set.get(), i) = h;
        if (ZOLTBDbDeprecatedSet(h, 0) != 0) return false;
    }
    if (layout.build(set.get()) != 0) return false;
    if (allPresent(before) && storeVersions(layout, set.get(), before) != 0) return false;
    // Closing writes the files out; a failed close leaves a file that cannot be trusted.
    for (size_t i = 0; i < layout.files.size(); ++i) {
        ZOLTBDB *&h = fileOf(layout, set.get(), i);
        DB *db = dbOf(h);
        h->pDb = nullptr;
        const bool closed = db->close(db) == 0;
        (void)ZOLTBDbClose(h);
        h = nullptr;
        if (!closed) return ZOLT_FAIL_ERRNO(false, SLIB_E_IO, "cannot write out %s", pathOf(prefix, layout.files[i]).c_str());
    }
    return true;
}

// Opens the files now at the live names that can be trusted, to mark them replaced.
SetPtr openReplaced(const CacheSetSpec &layout, const std::string &prefix)
{
    SetPtr old = newSet(layout);
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const CacheFileSpec &file = layout.files[i];
        const std::string path = pathOf(prefix, file);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        fileOf(layout, old.get(), i) = openCacheFile(path.c_str(), O_RDWR, file.duplicates ? 1 : 0, modeOf(file));
    }
    return old;
}

// Builds the set in a private directory and moves it onto prefix file by file; the files
// it replaced are marked deprecated. The caller holds the rebuild lock.
int installFreshSet(const CacheSetSpec &layout, const std::string &prefix)
{
    const std::string base = prefix == layout.livePrefix ? std::string(layout.tempPrefix) : prefix + ".tmp";
    const size_t slash = prefix.rfind('/');
    const std::string leaf = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    removeInterruptedBuilds(base);
    std::string dir = base + ".XXXXXX";
    if (!mkdtemp(dir.data())) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "cannot make a build directory %s", dir.c_str());
    const std::string freshPrefix = dir + "/" + leaf;
    if (!buildInto(layout, freshPrefix)) {
        removeTree(dir);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    SetPtr old = openReplaced(layout, prefix);
    int result = 0;
    size_t moved = 0;
    for (; moved < layout.files.size(); ++moved) {
        const std::string from = pathOf(freshPrefix, layout.files[moved]);
        const std::string to = pathOf(prefix, layout.files[moved]);
        if (!moveIntoPlace(from, to)) {
            const int err = errno;
            logf(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", __FILE_NAME__, __LINE__, from.c_str(), to.c_str(), -1);
            result = ZOLT_FAIL_QUIET(-1, err == EACCES ? SLIB_E_ACCESS : SLIB_E_RENAME);
            break;
        }
    }
    for (size_t i = 0; i < moved; ++i) {
        ZOLTBDB *h = fileOf(layout, old.get(), i);
        if (h && ZOLTBDbDeprecatedSet(h, 1) != 0)
            logf(LOG_ERR, "%s:%d cannot mark the replaced %s deprecated. zolterr=0x%04X", __FILE_NAME__, __LINE__,
                 pathOf(prefix, layout.files[i]).c_str(), SLIBErrorGet());
    }
    old.reset();
    removeTree(dir);
    return result;
}

// Opens the set under prefix into *slot; builds it afresh when a file is missing or unusable.
int openSet(const CacheSetSpec &layout, const char *prefix, void **slot)
{
    SetPtr set = newSet(layout);
    OpenResult opened = openFiles(layout, prefix, set.get());
    int built = 0;
    if (opened == OpenResult::NeedsFreshSet) {
        closeFiles(layout, set.get());
        RebuildLock lock;
        if (!lock.take(layout.lockPath)) return -1;
        opened = openFiles(layout, prefix, set.get());  // made by another process meanwhile?
        // A file of the new set removed before it could be opened (a clean-up of /tmp)
        // only costs another build.
        for (int attempt = 0; opened == OpenResult::NeedsFreshSet; ++attempt) {
            closeFiles(layout, set.get());
            if (attempt == 3) return ZOLT_FAIL(-1, SLIB_E_OPEN, "the new set at %s cannot be opened", prefix);
            if (installFreshSet(layout, prefix) != 0) return -1;
            built = 1;
            opened = openFiles(layout, prefix, set.get());
        }
    }
    if (opened != OpenResult::Opened) return -1;
    closeSet(layout, *slot);
    *slot = set.release();
    return built;
}

// True when named (stat of the file's path) is no longer the file the handle holds open.
bool replacedBy(const ZOLTBDB *h, const struct stat &named)
{
    dev_t dev;
    ino_t ino;
    if (!openFileIdentity(h, dev, ino)) return false;
    return named.st_dev != dev || named.st_ino != ino;
}

// True when the file at path is no longer the one the handle holds open.
bool replacedAtPath(const ZOLTBDB *h, const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && replacedBy(h, st);
}

enum class Decision { Current, Rebuild, Reopen, Failed };

Decision decide(const CacheSetSpec &layout, void *set)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const std::string path = pathOf(layout.livePrefix, layout.files[i]);
        ZOLTBDB *h = fileOf(layout, set, i);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            logf(LOG_ERR, "%s:%d stat(%s) failed, so rebuild db. (errno=%s)", __FILE_NAME__, __LINE__, path.c_str(),
                 strerror(errno));
            return Decision::Rebuild;
        }
        if (st.st_size < ZOLT_BDB_MIN_FILE_SIZE) {
            logf(LOG_ERR, "%s:%d st_size(%s)=%llu, so rebuild db.", __FILE_NAME__, __LINE__, path.c_str(),
                 static_cast<unsigned long long>(st.st_size));
            return Decision::Rebuild;
        }
        if (!h) return ZOLT_FAIL(Decision::Failed, SLIB_E_PARAM, "cache set without %s", path.c_str());
        if (replacedBy(h, st)) return Decision::Reopen;
        const int deprecated = ZOLTBDbDeprecatedGet(h);
        if (deprecated == 1) return Decision::Reopen;
        if (deprecated < 0) {
            // A cache whose control records cannot be read is not trusted.
            logf(LOG_ERR, "%s:%d deprecated flag of %s unreadable (zolterr=0x%04X), so rebuild db.", __FILE_NAME__,
                 __LINE__, path.c_str(), SLIBErrorGet());
            return Decision::Rebuild;
        }
    }
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const CacheFileSpec &file = layout.files[i];
        if (!file.compared || !file.source) continue;
        struct stat st;
        if (stat(file.source, &st) != 0)
            return ZOLT_FAIL_ERRNO(Decision::Failed, sourceStatCode(errno), "stat(%s)", file.source);
        const int stale = ZOLTBDbIsNeedToRebuild(fileOf(layout, set, i), static_cast<int32_t>(st.st_mtime));
        if (stale == 1) return Decision::Rebuild;
        if (stale < 0) {
            // A set whose build never finished has no sync time: built afresh rather than used.
            logf(LOG_ERR, "%s:%d sync time of %s%s unreadable (zolterr=0x%04X), so rebuild db.", __FILE_NAME__,
                 __LINE__, layout.livePrefix, file.suffix, SLIBErrorGet());
            return Decision::Rebuild;
        }
        // The same second may still be another version of the file.
        if (sourceStampMatches(fileOf(layout, set, i), st) != 1) {
            logf(LOG_NOTICE, "%s:%d %s is not the version %s%s was built from, so rebuild db.", __FILE_NAME__,
                 __LINE__, file.source, layout.livePrefix, file.suffix);
            return Decision::Rebuild;
        }
    }
    return Decision::Current;
}

int rebuildLocked(const CacheSetSpec &layout, void *held)
{
    RebuildLock lock;
    if (!lock.take(layout.lockPath)) return -1;
    // Another process may have swapped in a new set while this one waited.
    if (held && replacedAtPath(fileOf(layout, held, 0), pathOf(layout.livePrefix, layout.files[0]))) return 0;
    return installFreshSet(layout, layout.livePrefix);
}

int checkAndRebuild(const CacheSetSpec &layout, void **slot)
{
    int result = 0;
    for (int round = 0; round < 3; ++round) {
        const Decision decision = decide(layout, *slot);
        if (decision == Decision::Failed) return -1;
        if (decision == Decision::Current) return result;
        if (decision == Decision::Rebuild && rebuildLocked(layout, *slot) != 0) {
            logf(LOG_ERR, "%s:%d %s failed, zolterr=0x%04X", __FILE_NAME__, __LINE__, layout.rebuildName, SLIBErrorGet());
            return -1;
        }
        if (openSet(layout, layout.livePrefix, slot) < 0) {
            logf(LOG_ERR, "%s:%d %s() Error, SLIBError=(0x%04X)", __FILE_NAME__, __LINE__, layout.openFileName,
                 SLIBErrorGet());
            return -1;
        }
        result = 1;
        // A set swapped in by another process may already be stale again: look once more.
    }
    return result;
}

// Writes every changed page of the set's files out.
bool syncFiles(const CacheSetSpec &layout, void *set)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        DB *db = dbOf(fileOf(layout, set, i));
        if (db->sync(db, 0) != 0)
            return ZOLT_FAIL_ERRNO(false, SLIB_E_IO, "writing out %s%s failed", layout.livePrefix, layout.files[i].suffix);
    }
    return true;
}

// Settles an interrupted write-back of the set's text files; the caller holds the lock.
bool settleWrite(const CacheSetSpec &layout)
{
    return !layout.settleWrite || layout.settleWrite() == 0;
}

// A shared hold of the set's own lock file, taken without waiting (a hold this process
// has already is counted), so that no writer of the set is at work in another process
// while this one settles, checks, rebuilds or swaps the set. Without waiting, because the
// opens of one set inside the build of another come after the other set's lock in the
// lock table order.
class SetLockHold {
public:
    explicit SetLockHold(const CacheSetSpec &layout) : bit_(layout.lockBit)
    {
        if (bit_ == 0) return;
        const int code = SLIBErrorGet();
        held_ = ErrSLIBFileLock(bit_ | SLIB_LOCK_SH, 0) == 0;
        SLIBErrorSet(code);
    }
    ~SetLockHold()
    {
        if (held_) (void)SLIBFileUnlock(bit_);
    }
    SetLockHold(const SetLockHold &) = delete;
    SetLockHold &operator=(const SetLockHold &) = delete;
    // True when nobody else writes the set now (or it has no lock file).
    bool held() const { return bit_ == 0 || held_; }

private:
    int bit_;
    bool held_ = false;
};

// A set built from the sources for this process alone, never swapped in: what a process
// uses while another holds the set's lock as its writer. The live set is left alone, for
// it may hold that writer's changes before they reach the text files.
void *openPrivateSet(const CacheSetSpec &layout)
{
    RebuildLock lock;  // the directory must not look like an interrupted rebuild to others
    if (!lock.take(layout.lockPath)) return nullptr;
    const std::string base = layout.tempPrefix;
    const size_t slash = base.rfind('/');
    const std::string leaf = std::string(layout.livePrefix).substr(std::string(layout.livePrefix).rfind('/') + 1);
    std::string dir = base + ".XXXXXX";
    if (slash == std::string::npos || !mkdtemp(dir.data()))
        return ZOLT_FAIL_ERRNO(nullptr, SLIB_E_OPEN, "cannot make a build directory %s", dir.c_str());
    const std::string prefix = dir + "/" + leaf;
    SetPtr set = newSet(layout);
    const bool built = buildInto(layout, prefix) && openFiles(layout, prefix, set.get()) == OpenResult::Opened;
    removeTree(dir);  // the open files stay readable
    if (!built) return ZOLT_FAIL(nullptr, SLIB_E_OPEN, "cannot build a private copy of %s", layout.livePrefix);
    return set.release();
}

// The live set when it is current, else a private one; for a process that could not take
// the set's lock. Nothing at the live names is made, rebuilt, swapped or marked.
int checkWithoutLock(const CacheSetSpec &layout, void **slot)
{
    if (*slot && decide(layout, *slot) == Decision::Current) return 0;
    void *fresh = openPrivateSet(layout);
    if (!fresh) return -1;
    closeSet(layout, *slot);
    *slot = fresh;
    return 1;
}

void *openLive(const CacheSetSpec &layout)
{
    SetLockHold hold(layout);
    void *set = nullptr;
    if (!hold.held()) {
        SetPtr live = newSet(layout);
        if (openFiles(layout, layout.livePrefix, live.get()) == OpenResult::Opened) set = live.release();
        return checkWithoutLock(layout, &set) < 0 ? nullptr : set;
    }
    if (!settleWrite(layout)) return nullptr;
    const int opened = openSet(layout, layout.livePrefix, &set);
    if (opened < 0) return nullptr;
    // The hold taken above keeps every writer of the set away, so the write-back settled
    // above cannot have been left interrupted since: the check needs neither again. Its
    // failure leaves the set as opened.
    if (opened == 0) (void)ZOLT_C_BOUNDARY(-1, [&] { return checkAndRebuild(layout, &set); });
    return set;
}

}  // namespace

ZOLTBDB *&fileOf(const CacheSetSpec &layout, void *set, size_t i)
{
    return *reinterpret_cast<ZOLTBDB **>(static_cast<char *>(set) + layout.files[i].handleOffset);
}

int openSetAt(const CacheSetSpec &layout, const char *prefix, void **slot)
{
    if (!slot || !prefix || !*prefix) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache set: no slot or prefix");
    return ZOLT_C_BOUNDARY(-1, [&] { return openSet(layout, prefix, slot); });
}

int checkAndRebuildSet(const CacheSetSpec &layout, void **slot)
{
    if (!slot || !*slot) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache set: nothing to check");
    return ZOLT_C_BOUNDARY(-1, [&] {
        SetLockHold hold(layout);
        if (!hold.held()) return checkWithoutLock(layout, slot);
        return settleWrite(layout) ? checkAndRebuild(layout, slot) : -1;
    });
}

int rebuildSet(const CacheSetSpec &layout)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        SetLockHold hold(layout);
        if (!hold.held()) return ZOLT_FAIL(-1, SLIB_E_LOCK, "%s: another process writes the set", layout.rebuildName);
        return settleWrite(layout) ? rebuildLocked(layout, nullptr) : -1;
    });
}

void *openLiveSet(const CacheSetSpec &layout)
{
    return ZOLT_C_BOUNDARY(static_cast<void *>(nullptr), [&] { return openLive(layout); });
}

void closeSet(const CacheSetSpec &layout, void *set)
{
    if (!set) return;
    closeFiles(layout, set);
    std::free(set);
}

int storeSyncTimes(const CacheSetSpec &layout, void *set)
{
    if (!set) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache set: no set");
    for (size_t i = 0; i < layout.files.size(); ++i) {
        if (!fileOf(layout, set, i)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache set: file %zu not open", i);
    }
    // The records must be in the files before the sync times that vouch for them: a process
    // killed while the B-tree writes its pages out then leaves a set still marked unsaved
    // (rebuilt by the next open), never one that looks current with half its pages. Storing
    // the times replaces values of the same size, which rewrites one page in place.
    if (!syncFiles(layout, set) || storeVersions(layout, set, sourceVersions(layout)) != 0) return -1;
    return syncFiles(layout, set) ? 0 : -1;
}

}  // namespace zolt::bdb
