// Migrations whose libraries (backup sets, auto-block lists) are not part of this build
// yet. Each says so in the system log and reports failure, so a
// device that needs one of them is not reported as fully migrated.
#include "backup_migration.h"
#include "common/log.h"
#include "config_migration.h"

namespace {

int unavailable(const char *migration)
{
    zolt::logf(LOG_ERR, "%s: %s not available in this build", "updater", migration);
    return -1;
}

}  // namespace

int AutoBlockConvertFTPBlockIP(void) { return unavailable("AutoBlockConvertFTPBlockIP"); }
void UpdateUSBBackupSet(void) { unavailable("UpdateUSBBackupSet"); }
void UpdateNetBackupShares(void) { unavailable("UpdateNetBackupShares"); }
void UpdateNetBackupConfigBackup(void) { unavailable("UpdateNetBackupConfigBackup"); }
