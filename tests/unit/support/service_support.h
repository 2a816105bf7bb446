// Stand-ins for the daemons and scripts that the service settings talk to, placed inside
// the simulated appliance.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zolt::test {

// A running stand-in daemon: a real process whose command name is name, which writes its
// pid to pidFile and records the signals it receives. Ended and reaped on destruction.
class DaemonStandIn {
public:
    DaemonStandIn(const std::string &name, const std::string &pidFile);
    ~DaemonStandIn();
    DaemonStandIn(const DaemonStandIn &) = delete;
    DaemonStandIn &operator=(const DaemonStandIn &) = delete;

    pid_t pid() const { return pid_; }
    // The signals received since the last call, in order of receipt. It first sends a
    // marker signal and waits for it, so that any signal sent before the call has been
    // received too. (Like signals sent while one is pending arrive as one.)
    std::vector<int> received();

private:
    std::string log_;
    pid_t pid_ = -1;
    size_t seen_ = 0;  // log lines handed out by received()
    int markers_ = 0;  // marker signals sent
};

// The pid of a process that has ended (and been reaped): a stale pid.
pid_t endedPid();

// Installs the control script stand-in as "/usr/zolt/etc/rc.d/S84rsyncd.sh"; its calls are
// then listed by rsyncdScriptCalls() as "argument|auth users line at the time".
void installRsyncdScript();
std::vector<std::string> rsyncdScriptCalls();

}  // namespace zolt::test
