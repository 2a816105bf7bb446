// A ring locked for one event, through a descriptor kept open between events.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "common/unique_fd.h"

namespace zolt::eventlog {

// A ring locked for one event. The descriptor stays open in this process between events
// (close-on-exec; a child made by fork starts without them), so an event costs a lock and
// an unlock instead of an open and a close. Before each use the descriptor must still be
// the ring (a number closed behind the library's back and given to another file is left
// alone), and after the lock the path must still name it, as openLockedRing checks: a
// file that a shrink replaced or that was removed is let go and the one at the path
// opened. Two threads of the process never share a kept descriptor (the lock of a file is
// the descriptor's, not the thread's): while one uses it, another opens the ring for
// itself. A process that became another user since the ring was opened opens it afresh,
// as that user.
class LockedRing {
public:
    struct Kept;

    LockedRing() = default;
    LockedRing(const LockedRing &) = delete;
    LockedRing &operator=(const LockedRing &) = delete;
    // The ring at path locked as openLockedRing locks it; false (logged) when it cannot
    // be opened. held receives the state of the file locked.
    bool lock(const std::string &path, bool create, struct stat &held);
    // Unlocks (a kept descriptor stays open) or closes.
    void release();
    int fd() const;
    explicit operator bool() const { return fd() >= 0; }
    ~LockedRing() { release(); }

private:
    Kept *kept_ = nullptr;         // the kept descriptor in use
    std::mutex *keeper_ = nullptr;  // the hold on the kept descriptors, while one is in use
    UniqueFd own_;          // a descriptor of this event only
};

}  // namespace zolt::eventlog
