// The update lock: one update run at a time on a device. Two runs would both write the
// whole flash, and the second one's removal of "b@ckup" would take the first one's way back.
#pragma once

#include <sys/types.h>

#include "common/unique_fd.h"

// A root-only directory, so no other user can create, replace or open the lock file and
// hold the lock; its name is fixed so that every updater meets the same file.
#define UPDT_RUN_LOCK_DIR "/var/run"
#define UPDT_RUN_LOCK_FILE "/var/run/updater.lock"

namespace updt {

struct RunLock {
    enum class State { Taken, Busy, Refused };
    State state = State::Refused;
    zolt::UniqueFd fd;  // holds the lock while open (close-on-exec: no command started by
                        // the run inherits it)
    pid_t holder = 0;   // with Busy: the process that holds it, when it could be read
};

// Takes the lock without waiting and writes this process's id into the file. Busy when
// another process holds it; Refused (logged) when the directory is not root-only, or the
// file is a link, not a regular file, another user's or has a second name.
RunLock takeRunLock();

}  // namespace updt
