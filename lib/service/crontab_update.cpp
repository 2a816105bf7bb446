// The one writer of schedule lines in the system crontab, and the cron daemon's reload.
#include <signal.h>
#include <string.h>

#include <string>

#include <zolt/error.h>
#include <zolt/schedule.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "proc/daemon_signal.h"
#include "service/crontab_line.h"

// Messages of this writer begin with its module name and the line.
#define CRONTAB_LOG(fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s (%d) " fmt, "crontab_update_crontab", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

int updateLine(const char *cmd, const char *line)
{
    std::string existing;
    const int found = zolt::crontab::findLine(cmd, existing);
    if (found < 0) {
        CRONTAB_LOG("Failed to get line in crontab (0x%x)", SLIBErrorGet());
        return -1;
    }
    if (!zolt::crontab::setLine(cmd, line)) {
        if (found == 0) CRONTAB_LOG("Failed to add line in crontab (0x%x)", SLIBErrorGet());
        else CRONTAB_LOG("Failed to set line in crontab (0x%x)", SLIBErrorGet());
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int ZOLTCrontabUpdate(const char *szCmd, const char *szLine)
{
    // An empty command would choose the first line of the crontab; a line break in the
    // new line would add lines of its own.
    if (!szCmd || !*szCmd || (szLine && strpbrk(szLine, "\r\n"))) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    const int changed = ZOLT_C_BOUNDARY(-1, [&] {
        if (szLine) return updateLine(szCmd, szLine);
        if (zolt::crontab::setLine(szCmd, nullptr)) return 0;
        CRONTAB_LOG("Failed to remove line in crontab (0x%x)", SLIBErrorGet());
        return -1;
    });
    if (changed < 0) return -1;
    if (zolt::signalDaemon(ZOLT_CROND_PID_FILE, ZOLT_CROND_COMMAND, SIGHUP).outcome != zolt::DaemonSignal::Sent)
        CRONTAB_LOG("Failed to hup crond");
    return 0;
}
