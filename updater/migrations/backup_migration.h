// Backup set migrations that run before the flash stage.
#pragma once

extern "C" {

// The old USB backup becomes the local backup set "MyBackupSet" with its schedule.
void UpdateUSBBackupSet(void);
// Network backup sets get their share lists.
void UpdateNetBackupShares(void);
// Network backup sets get their configuration-backup folders.
void UpdateNetBackupConfigBackup(void);

}  // extern "C"
