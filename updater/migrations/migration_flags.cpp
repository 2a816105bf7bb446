/*
 * Defines C-linkage integers named like the fields of updt::MigrationFlags, one per migration.
 * Each of them starts at 0.
 */
#include "migration_flags.h"

extern "C" {

int fNeedAtalkConf = 0;
int fNeedPapdConf = 0;
int fNeedFtpAccount = 0;
int fNeedRemoveProfile = 0;
int fNeedRemoveJumboFrameScript = 0;
int fNeedWriteableConversion = 0;
int fNeedMTUValueConversion = 0;
int fNeedRecoverFISDir = 0;
int fNeedFtpPassivePortRange = 0;
int fNeedPhotoDbUpgrade = 0;
int fNeedDropMediaServerDb = 0;
int fNeedPgsqlDump = 0;
int fNeedRsyncdConf = 0;
int fNeedMTUValueMove = 0;
int fNeedRsyncdSecrets = 0;
int fNeedSmmspGroup = 0;
int fNeedBackupSetUpdate = 0;
int fNeedPhotoEaDirMode = 0;
int fNeedPasswdHome = 0;
int fNeedUserDb = 0;
int fNeedMailStovernUsers = 0;
int fNeedBackupScheduleUpdate = 0;
int fNeedCodepageUpdate = 0;
int fNeedBond0MTU = 0;
int fNeedFtpWriteOnlyConversion = 0;
int fNeedRemoveALB = 0;
int fNeedAutoBlockConversion = 0;
int fNeedSqueezeCenterFix = 0;
int fNeedRemoveEventTest = 0;

// This one starts at 1 and has no field of that name in updt::MigrationFlags.
int fMtdDriverBuffer = 1;

}  // extern "C"
