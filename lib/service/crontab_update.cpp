// The one writer of schedule lines in the system crontab, and the cron daemon's reload.
#include <signal.h>
#include <string.h>

#include <zolt/error.h>
#include <zolt/line_file.h>
#include <zolt/schedule.h>

#include "common/fail.h"
#include "common/log.h"
#include "service/daemon_signal.h"

// Messages of this writer begin with its module name and the line.
#define CRONTAB_LOG(fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s (%d) " fmt, "crontab_update_crontab", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// The line that the existing schedule line is probed through; a longer one cannot be
// replaced (the probe reports SLIB_E_BUFSIZE).
constexpr int kProbeSize = 128;

int updateLine(const char *cmd, const char *line)
{
    char probe[kProbeSize] = {};
    int found = SLIBFileGetLine(ZOLT_CRONTAB, cmd, probe, sizeof probe, 0);
    if (found < 0) {
        CRONTAB_LOG("Failed to get line in crontab (0x%x)", SLIBErrorGet());
        return -1;
    }
    if (found == 0) {
        if (SLIBFileAddLine(ZOLT_CRONTAB, nullptr, line, SLIB_LINE_AFTER) <= 0) {
            CRONTAB_LOG("Failed to add line in crontab (0x%x)", SLIBErrorGet());
            return -1;
        }
    } else if (SLIBFileSetLine(ZOLT_CRONTAB, cmd, line, 0) <= 0) {
        CRONTAB_LOG("Failed to set line in crontab (0x%x)", SLIBErrorGet());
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
    if (szLine) {
        if (updateLine(szCmd, szLine) < 0) return -1;
    } else if (SLIBFileSetLine(ZOLT_CRONTAB, szCmd, nullptr, 0) < 0) {
        CRONTAB_LOG("Failed to remove line in crontab (0x%x)", SLIBErrorGet());
        return -1;
    }
    if (zolt::signalDaemon(ZOLT_CROND_PID_FILE, ZOLT_CROND_COMMAND, SIGHUP).outcome != zolt::DaemonSignal::Sent)
        CRONTAB_LOG("Failed to hup crond");
    return 0;
}
