// The migration flag record: one integer per migration, all 0 at start and set (never
// cleared) by the analysis from the installed firmware's build number. The update driver
// and the migrations only read them. The record is part of the run's context.
#pragma once

namespace updt {

struct MigrationFlags {
    int fNeedAtalkConf = 0;
    int fNeedPapdConf = 0;
    int fNeedFtpAccount = 0;
    int fNeedRemoveProfile = 0;
    int fNeedRemoveJumboFrameScript = 0;
    int fNeedWriteableConversion = 0;
    int fNeedMTUValueConversion = 0;
    int fNeedRecoverFISDir = 0;
    int fNeedFtpPassivePortRange = 0;
    int fNeedPhotoDbUpgrade = 0;  // bit mask: 1 and 2 select the two photo database upgrades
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
};

}  // namespace updt

extern "C" {

// Sets every flag whose condition is on the build number alone, and fNeedBond0MTU
// (build up to 865, the only bonding interface is "bond0", and "bond0_mtu" is unset),
// in the flags of the run in progress.
void UPDTSetMigrationFlags(int buildNumber);

}  // extern "C"
