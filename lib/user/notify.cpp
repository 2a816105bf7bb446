// Telling the event daemon that accounts changed.
#include <zolt/error.h>
#include <zolt/user.h>

#include "common/fail.h"
#include "proc/daemon_signal.h"

extern "C" int ZOLTNotifyScemd(int iSignal)
{
    // Only the process the pid file names, and only while it runs the event daemon.
    const zolt::DaemonSignalResult r = zolt::signalDaemon(ZOLT_SCEMD_PID_FILE, ZOLT_SCEMD_COMMAND, iSignal);
    if (r.outcome != zolt::DaemonSignal::Failed) return 0;
    errno = r.err;
    return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "kill(%s, %d) failed", ZOLT_SCEMD_COMMAND, iSignal);
}
