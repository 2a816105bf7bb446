// Signalling a daemon through its pid file. A signal goes only to the process the file
// names, when that id is positive, names a process (not another thread of one) and the
// process still runs the expected program (its command name), never to a process group
// or to another program that reused the id.
#pragma once

#include <sys/types.h>

namespace zolt {

enum class DaemonSignal {
    Sent,        // the daemon received the signal
    NoPidFile,   // the pid file does not exist: the daemon is not running
    Unreadable,  // the pid file exists but cannot be opened (err holds errno)
    Empty,       // nothing can be read from the pid file
    NoPid,       // the pid file holds no positive number
    NotRunning,  // no such process, a thread id, or the id now belongs to another program
    Failed,      // the signal could not be sent (err holds errno)
};

struct DaemonSignalResult {
    DaemonSignal outcome;
    int err;  // errno of Unreadable and Failed, else 0
};

// Reads the decimal process id at the start of pidFile (its first 1023 bytes, leading
// blanks skipped) and sends sig to that process when its command name is command.
DaemonSignalResult signalDaemon(const char *pidFile, const char *command, int sig);

// Sends sig to the process pid when its command name is command: Sent, NotRunning or Failed.
DaemonSignalResult signalProcess(pid_t pid, const char *command, int sig);

}  // namespace zolt
