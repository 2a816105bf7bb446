// The migration flag record: one process-wide integer per migration, all 0 at start and
// set (never cleared) by the analysis from the installed firmware's build number. The
// update driver and the migrations only read them.
#pragma once

extern "C" {

extern int fNeedAtalkConf;
extern int fNeedPapdConf;
extern int fNeedFtpAccount;
extern int fNeedRemoveProfile;
extern int fNeedRemoveJumboFrameScript;
extern int fNeedWriteableConversion;
extern int fNeedMTUValueConversion;
extern int fNeedRecoverFISDir;
extern int fNeedFtpPassivePortRange;
extern int fNeedPhotoDbUpgrade;  // bit mask: 1 and 2 select the two photo database upgrades
extern int fNeedDropMediaServerDb;
extern int fNeedPgsqlDump;
extern int fNeedRsyncdConf;
extern int fNeedMTUValueMove;
extern int fNeedRsyncdSecrets;
extern int fNeedSmmspGroup;
extern int fNeedBackupSetUpdate;
extern int fNeedPhotoEaDirMode;
extern int fNeedPasswdHome;
extern int fNeedUserDb;
extern int fNeedMailStovernUsers;
extern int fNeedBackupScheduleUpdate;
extern int fNeedCodepageUpdate;
extern int fNeedBond0MTU;
extern int fNeedFtpWriteOnlyConversion;
extern int fNeedRemoveALB;
extern int fNeedAutoBlockConversion;
extern int fNeedSqueezeCenterFix;
extern int fNeedRemoveEventTest;

// Run switch: 1 at start; 0 for devices coming from builds up to 350, which cannot
// reserve the flash driver buffer and must be freshly booted instead.
extern int fMtdDriverBuffer;

// Sets every flag whose condition is on the build number alone, and fNeedBond0MTU
// (build up to 865, the only bonding interface is "bond0", and "bond0_mtu" is unset).
void UPDTSetMigrationFlags(int buildNumber);

}  // extern "C"
