// Keeping the rsync daemon's accounts in step with a change of an appliance account: the
// daemon is stopped, its allowed users and secrets are changed, and it is started again.
#include <string.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/line_file.h>
#include <zolt/rsync_account.h>
#include <zolt/unicode.h>

#include "common/fail.h"
#include "common/pause.h"
#include "service/rsync_log.h"

namespace {

constexpr const char *kFunction = "ZOLTNetBackupSetServerPasswd";
constexpr const char *kSecretsLine = "secrets file = /etc/rsyncd.secrets";

bool argumentsSuit(const char *oldName, const char *newName, const char *secret, int type)
{
    switch (type) {
    case RSYNC_ACCOUNT_ADD: return newName && secret;
    case RSYNC_ACCOUNT_MODIFY: return oldName && newName && secret;
    case RSYNC_ACCOUNT_DELETE: return oldName != nullptr;
    default: return false;
    }
}

// "admin" is always stored as "root".
const char *storedName(const char *name) { return name && strcmp(name, "admin") == 0 ? "root" : name; }

void stopDaemon()
{
    if (SLIBProcExec(ZOLT_RSYNCD_SCRIPT, "stop", nullptr, nullptr, nullptr) < 0)
        RSYNC_LOG(zolt::rsync::kSetModule, kFunction, ": failed to stop S84rsyncd.sh.");
}

// Starts the daemon once it has had time to go down.
void startDaemon()
{
    zolt::pauseSeconds(2);
    if (SLIBProcExec(ZOLT_RSYNCD_SCRIPT, "start", nullptr, nullptr, nullptr) < 0)
        zolt::logf(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", zolt::rsync::kSetModule, __LINE__, kFunction);
}

// Makes the daemon's configuration name the secrets file.
int ensureSecretsLine()
{
    char line[256] = {};
    const int found = SLIBFileGetLine(ZOLT_RSYNCD_CONF, kSecretsLine, line, sizeof line, 0);
    if (found < 0) {
        RSYNC_LOG(zolt::rsync::kSetModule, kFunction, ": SLIBFileGetLine(szFile=[%s], szKey=[%s]) failed",
                  ZOLT_RSYNCD_CONF, kSecretsLine);
        return -1;
    }
    if (found == 0 && SLIBFileAddLine(ZOLT_RSYNCD_CONF, nullptr, kSecretsLine, SLIB_LINE_AFTER) < 0) {
        RSYNC_LOG(zolt::rsync::kSetModule, kFunction, ": SLIBFileAddLine(szFile=[%s], szLine=[%s]) failed",
                  ZOLT_RSYNCD_CONF, kSecretsLine);
        return -1;
    }
    return 0;
}

int changeAccount(const char *oldName, const char *newName, const char *secret, int type)
{
    if (NetBackupSetAuthUser(oldName, newName, type) < 0) return -1;
    if (ensureSecretsLine() < 0) return -1;
    if (type == RSYNC_ACCOUNT_DELETE) return NetBackupDelSecret(oldName) < 0 ? -1 : 0;
    return NetBackupSetRsyncdSecrets(oldName, newName, secret) < 0 ? -1 : 0;
}

}  // namespace

extern "C" int NetBackupIsRsyncUser(const char *szName)
{
    if (!szName) return 0;
    for (const char *account : {"root", "admin", "rsync"}) {
        if (SLIBUnicodeUTF8StrCaseCmp(szName, account) == 0) return 1;
    }
    return 0;
}

extern "C" int ZOLTNetBackupSetServerPasswd(const char *szOldName, const char *szNewName, const char *szSecret,
                                            int iType)
{
    if (!argumentsSuit(szOldName, szNewName, szSecret, iType)) {
        RSYNC_LOG(zolt::rsync::kSetModule, kFunction, " : bad parameters");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    stopDaemon();
    const int result = changeAccount(storedName(szOldName), storedName(szNewName), szSecret, iType);
    // The daemon is started again also after a failed change, so that the backup service
    // is not left down; the failure's code is kept for the caller.
    const int code = SLIBErrorGet();
    startDaemon();
    if (result < 0) SLIBErrorSet(code);
    return result;
}
