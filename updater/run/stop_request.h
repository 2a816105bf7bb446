// Stop requests: SIGTERM, SIGHUP and SIGINT never end an update run on the spot. Each is
// recorded as a request to stop, and the run acts on it at its next check, where it can
// still end cleanly: written partitions go back through the roll-back, and the run ends
// with its result and its final progress line.
#pragma once

#include <signal.h>

namespace updt {

// From now on, for the rest of the process, the three signals only record a request
// (one the process was started with set to be ignored stays ignored). Programs the run
// starts get the usual actions back (a caught signal is reset by exec).
void deferStopSignals();

// While an object lives the three signals are blocked as well: the kernel keeps them
// pending, so no flash request, erase wait or copy of this process is cut short by one
// (a caught signal would still wake an interruptible wait), and the commands started
// meanwhile (dd of the backup and the roll-back) cannot be stopped by them either.
// Nothing long-lived may be started while they are blocked: it would keep them blocked.
// The mask from before is restored at the end, so blocks nest.
class StopSignalsBlocked {
public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked &) = delete;
    StopSignalsBlocked &operator=(const StopSignalsBlocked &) = delete;

private:
    sigset_t previous_;
    bool blocked_ = false;
};

// The signal of the first stop request of the run, recorded or still pending while
// blocked; 0 when there was none. A pending one is recorded here, so that a later change
// of its action (system() ignores SIGINT while its command runs, and setting that drops a
// pending SIGINT) cannot lose it.
int stopRequested();

// "SIGTERM", "SIGHUP" or "SIGINT".
const char *stopSignalName(int signal);

}  // namespace updt
