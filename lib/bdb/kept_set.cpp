#include "bdb/kept_set.h"

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <map>
#include <mutex>
#include <vector>

#include "bdb/cache_file.h"
#include "common/c_boundary.h"
#include "common/fail.h"

#include <zolt/error.h>

namespace zolt::bdb {

namespace {

bool before(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool sameTime(const struct timespec &a, const struct timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The state of a file that tells whether it changed: which file it is, its size and times.
bool sameState(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
           sameTime(a.st_ctim, b.st_ctim);
}

// What a kept set was checked against: each source at its path (taken before the check,
// so that a source changed during it differs), each cache file through its descriptor.
class SetState {
public:
    void takeSources(const CacheSetSpec &layout)
    {
        clock_gettime(CLOCK_REALTIME_COARSE, &taken_);  // the clock of file times, before any state
        sources_.clear();
        for (const CacheFileSpec &file : layout.files) {
            if (!file.compared || !file.source) continue;
            struct stat st {};
            if (stat(file.source, &st) != 0) st = {};
            sources_.push_back(st);
        }
    }
    // False when a file cannot be looked at or changed in the tick the check began in.
    bool takeFiles(const CacheSetSpec &layout, void *set)
    {
        files_.clear();
        for (size_t i = 0; i < layout.files.size(); ++i) {
            struct stat st;
            if (!descriptorState(layout, set, i, st)) return false;
            files_.push_back(st);
        }
        for (const std::vector<struct stat> *group : {&sources_, &files_})
            for (const struct stat &st : *group)
                if (!before(st.st_mtim, taken_) || !before(st.st_ctim, taken_)) return false;
        return true;
    }
    bool unchanged(const CacheSetSpec &layout, void *set) const
    {
        for (size_t i = 0; i < layout.files.size(); ++i) {
            struct stat st;
            if (!descriptorState(layout, set, i, st) || st.st_nlink == 0 || !sameState(st, files_[i])) return false;
        }
        size_t next = 0;
        for (const CacheFileSpec &file : layout.files) {
            if (!file.compared || !file.source) continue;
            struct stat st {};
            if (stat(file.source, &st) != 0) st = {};
            if (!sameState(st, sources_[next++])) return false;
        }
        return true;
    }

private:
    static bool descriptorState(const CacheSetSpec &layout, void *set, size_t i, struct stat &st)
    {
        const ZOLTBDB *h = fileOf(layout, set, i);
        if (!h || !h->pDb) return false;
        DB *db = dbOf(h);
        return fstat(db->fd(db), &st) == 0;
    }

    struct timespec taken_ {};
    std::vector<struct stat> sources_, files_;
};

struct KeptSet {
    std::mutex mutex;
    void *set = nullptr;
    SetState state;
};

// The kept sets of this process by layout. They are closed when the process exits, and a
// child made by fork closes the parent's that no thread was using at the fork and starts
// afresh (a set another thread was reading is left as it was; its descriptors close at
// exec).
std::map<const CacheSetSpec *, KeptSet *> *g_kept = nullptr;
std::mutex *g_keptMutex = nullptr;

void closeIdleKeptSets()
{
    if (!g_kept) return;
    for (auto &[layout, kept] : *g_kept) {
        if (!kept->mutex.try_lock()) continue;
        closeSet(*layout, kept->set);
        kept->set = nullptr;
        kept->mutex.unlock();
    }
}

void freshKeptSets()
{
    g_kept = new std::map<const CacheSetSpec *, KeptSet *>;
    g_keptMutex = new std::mutex;
}

void freshKeptSetsInChild()
{
    // The table itself may have been in another thread's hands at the fork.
    if (g_keptMutex && g_keptMutex->try_lock()) closeIdleKeptSets();
    freshKeptSets();
}

KeptSet &keptFor(const CacheSetSpec &layout)
{
    static std::once_flag once;
    std::call_once(once, [] {
        freshKeptSets();
        pthread_atfork(nullptr, nullptr, freshKeptSetsInChild);
        atexit(closeIdleKeptSets);
    });
    std::lock_guard lock(*g_keptMutex);
    KeptSet *&kept = (*g_kept)[&layout];
    if (!kept) kept = new KeptSet;
    return *kept;
}

bool settled(const CacheSetSpec &layout) { return !layout.settleWrite || layout.settleWrite() == 0; }

}  // namespace

int withKeptLiveSet(const CacheSetSpec &layout, const std::function<int(void *)> &body)
{
    KeptSet &kept = keptFor(layout);
    std::lock_guard lock(kept.mutex);
    // An interrupted write-back is settled before any read, as an open does.
    if (kept.set && settled(layout) && kept.state.unchanged(layout, kept.set)) return body(kept.set);
    closeSet(layout, kept.set);
    kept.set = nullptr;
    kept.state.takeSources(layout);
    void *set = openLiveSet(layout);
    if (!set) return -1;
    // Kept only when it was found current and its state could be taken clearly; otherwise
    // the next call opens and checks again, as every call did.
    const int code = SLIBErrorGet();
    const bool current = checkAndRebuildSet(layout, &set) == 0;
    SLIBErrorSet(code);
    const int result = body(set);
    if (current && kept.state.takeFiles(layout, set)) kept.set = set;
    else closeSet(layout, set);
    return result;
}

}  // namespace zolt::bdb
