// The thresholds of the migration flags: which firmware builds need which migration.
#include <string.h>

#include <zolt/key_value.h>
#include <zolt/net.h>

#include "migration_flags.h"
#include "run_context.h"

namespace {

struct Threshold {
    int updt::MigrationFlags::*flag;
    int maxBuild;  // the flag is set when the build number is at most this
};

const Threshold kThresholds[] = {
    {&updt::MigrationFlags::fNeedAtalkConf, 107},
    {&updt::MigrationFlags::fNeedPapdConf, 210},
    {&updt::MigrationFlags::fNeedFtpAccount, 229},
    {&updt::MigrationFlags::fNeedRemoveProfile, 250},
    {&updt::MigrationFlags::fNeedRemoveJumboFrameScript, 251},
    {&updt::MigrationFlags::fNeedMTUValueConversion, 308},
    {&updt::MigrationFlags::fNeedFtpPassivePortRange, 659},
    {&updt::MigrationFlags::fNeedDropMediaServerDb, 867},
    {&updt::MigrationFlags::fNeedPgsqlDump, 882},
    {&updt::MigrationFlags::fNeedRsyncdConf, 483},
    {&updt::MigrationFlags::fNeedMTUValueMove, 547},
    {&updt::MigrationFlags::fNeedRsyncdSecrets, 552},
    {&updt::MigrationFlags::fNeedSmmspGroup, 555},
    {&updt::MigrationFlags::fNeedBackupSetUpdate, 681},
    {&updt::MigrationFlags::fNeedPhotoEaDirMode, 702},
    {&updt::MigrationFlags::fNeedPasswdHome, 770},
    {&updt::MigrationFlags::fNeedUserDb, 770},
    {&updt::MigrationFlags::fNeedMailStovernUsers, 775},
    {&updt::MigrationFlags::fNeedBackupScheduleUpdate, 770},
    {&updt::MigrationFlags::fNeedCodepageUpdate, 807},
    {&updt::MigrationFlags::fNeedFtpWriteOnlyConversion, 867},
    {&updt::MigrationFlags::fNeedRemoveALB, 886},
    {&updt::MigrationFlags::fNeedAutoBlockConversion, 886},
    {&updt::MigrationFlags::fNeedSqueezeCenterFix, 887},
    {&updt::MigrationFlags::fNeedRemoveEventTest, 902},
};

// Interfaces that carry addresses: bonds and the ports outside a bond.
constexpr int kAddressedInterfaces = ZOLT_NET_IF_ADDRESSED;

// True when the only interface that carries addresses is "bond0" (every port is in it)
// and no "bond0_mtu" is stored yet.
bool onlyBond0WithoutMtu()
{
    ZOLTNETIF bonds[8];
    if (ZOLTNetGetInterfaceInfo(bonds, 8, kAddressedInterfaces) != 1) return false;
    if (strcmp(bonds[0].szName, "bond0") != 0) return false;
    char mtu[16] = {};
    return SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "bond0_mtu", mtu, sizeof mtu, 0) == 0;
}

}  // namespace

void UPDTSetMigrationFlags(int buildNumber)
{
    updt::MigrationFlags &flags = updt::currentRun().flags;
    for (const Threshold &t : kThresholds) {
        if (buildNumber <= t.maxBuild) flags.*t.flag = 1;
    }
    if (buildNumber >= 401 && buildNumber <= 424) flags.fNeedPhotoDbUpgrade |= 1;
    if (buildNumber >= 401 && buildNumber <= 481) flags.fNeedPhotoDbUpgrade |= 2;
    if (buildNumber <= 865 && onlyBond0WithoutMtu()) flags.fNeedBond0MTU = 1;
}
