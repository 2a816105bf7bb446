// Telling the event daemon that accounts changed.
#include <signal.h>

#include <zolt/error.h>
#include <zolt/user.h>

#include "common/fail.h"

extern "C" int ZOLTNotifyScemd(int iSignal)
{
    const int pid = SLIBProcPidFileRead("/var/run/scemd.pid");
    if (pid <= 0) return 0;
    if (kill(pid, iSignal) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "kill(%d, %d) failed", pid, iSignal);
    return 0;
}
