#include "stop_request.h"

#include <signal.h>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

volatile sig_atomic_t g_stopSignal = 0;

void recordStop(int signal)
{
    if (g_stopSignal == 0) g_stopSignal = signal;
}

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

namespace updt {

void deferStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = recordStop;
    action.sa_mask = stopSignalSet();  // one request at a time
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals) {
        // A signal the starter set to be ignored (nohup, a background job of a shell)
        // stays ignored.
        struct sigaction current;
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

StopSignalsBlocked::StopSignalsBlocked()
{
    const sigset_t set = stopSignalSet();
    blocked_ = sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
}

StopSignalsBlocked::~StopSignalsBlocked()
{
    (void)stopRequested();  // what is pending is recorded before the handler sees it
    if (blocked_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int stopRequested()
{
    if (g_stopSignal != 0) return g_stopSignal;
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    for (int s : kStopSignals) {
        if (sigismember(&pending, s) == 1) {
            recordStop(s);
            break;
        }
    }
    return g_stopSignal;
}

const char *stopSignalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "a signal";
    }
}

}  // namespace updt
