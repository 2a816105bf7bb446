// The auto-block conversion, whose library (auto-block and FTP access lists) is not part
// of this build yet. It says so in the system log and reports failure, so a device that
// needs it is not reported as fully migrated.
#include "common/log.h"
#include "config_migration.h"

int AutoBlockConvertFTPBlockIP(void)
{
    zolt::logf(LOG_ERR, "%s: %s not available in this build", "updater", "AutoBlockConvertFTPBlockIP");
    return -1;
}
