#include "log/locked_ring.h"

#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include "log/ring_file.h"

namespace zolt::eventlog {

// A ring file this process keeps open: the path it was opened by and the file it is.
struct LockedRing::Kept {
    std::string path;
    UniqueFd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    uid_t euid = 0;  // the user the process was when it opened the ring
};

namespace {

// The kept rings of this process (a process writes to few logs; the least recently opened
// one makes room). One event at a time uses them.
struct Keeper {
    std::mutex mutex;
    std::array<LockedRing::Kept *, 8> rings{};
    size_t next = 0;  // the slot the next new ring takes
};

Keeper *g_keeper = nullptr;

// A child made by fork shares the open files of its parent, and with them the parent's
// locks: it must never lock through them. It closes them (the parent's stay open) and
// starts with none; a keeper another thread was using at the fork is abandoned with its
// mutex.
void freshKeeperInChild()
{
    for (LockedRing::Kept *kept : g_keeper->rings) {
        if (kept) kept->fd.reset();
    }
    g_keeper = new Keeper;
}

Keeper &keeper()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_keeper = new Keeper;  // kept until the process ends
        pthread_atfork(nullptr, nullptr, freshKeeperInChild);
    });
    return *g_keeper;
}

bool sameFile(const LockedRing::Kept &kept, const struct stat &st)
{
    return kept.dev == st.st_dev && kept.ino == st.st_ino;
}

// Locks a kept ring and checks that it is still the file at its path; held gets the
// path's state. False when the file is gone from the path (the caller opens it again).
// A descriptor that no longer is the ring (closed behind the library's back, its number
// given to another file) is let go without being touched: it is someone else's now.
bool relock(LockedRing::Kept &kept, struct stat &held)
{
    struct stat own;
    if (fstat(kept.fd.get(), &own) != 0 || !sameFile(kept, own)) {
        (void)kept.fd.release();
        return false;
    }
    (void)lockRing(kept.fd.get());  // a lock that cannot be had is gone without, as at an open
    if (stat(kept.path.c_str(), &held) == 0 && sameFile(kept, held)) return true;
    flock(kept.fd.get(), LOCK_UN);
    return false;
}

}  // namespace

bool LockedRing::lock(const std::string &path, bool create, struct stat &held)
{
    release();
    Keeper &k = keeper();
    if (!k.mutex.try_lock()) {  // another thread's event: a descriptor of its own
        own_ = openLockedRing(path, create, held);
        return static_cast<bool>(own_);
    }
    Kept **slot = nullptr;
    for (Kept *&kept : k.rings) {
        if (kept && kept->path == path) slot = &kept;
    }
    keeper_ = &k.mutex;
    // A process that became another user gets what an open gives that user: a ring it
    // may no longer write is not written through a descriptor kept from before.
    const uid_t euid = geteuid();
    if (slot && (*slot)->euid == euid && relock(**slot, held)) {
        kept_ = *slot;
        return true;
    }
    UniqueFd fd = openLockedRing(path, create, held);
    if (!fd) {
        release();
        return false;
    }
    if (!slot) {
        slot = &k.rings[k.next];
        k.next = (k.next + 1) % k.rings.size();
        delete *slot;
        *slot = new Kept{path, {}, 0, 0, 0};
    }
    (*slot)->fd = std::move(fd);
    (*slot)->euid = euid;
    (*slot)->dev = held.st_dev;
    (*slot)->ino = held.st_ino;
    kept_ = *slot;
    return true;
}

void LockedRing::release()
{
    own_.reset();
    if (kept_) flock(kept_->fd.get(), LOCK_UN);
    kept_ = nullptr;
    if (keeper_) keeper_->unlock();
    keeper_ = nullptr;
}

int LockedRing::fd() const { return kept_ ? kept_->fd.get() : own_.get(); }

}  // namespace zolt::eventlog
