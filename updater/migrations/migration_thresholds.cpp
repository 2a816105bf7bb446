// The thresholds of the migration flags: which firmware builds need which migration.
#include <string.h>

#include <zolt/key_value.h>
#include <zolt/net.h>

#include "migration_flags.h"

namespace {

struct Threshold {
    int *flag;
    int maxBuild;  // the flag is set when the build number is at most this
};

const Threshold kThresholds[] = {
    {&fNeedAtalkConf, 107},
    {&fNeedPapdConf, 210},
    {&fNeedFtpAccount, 229},
    {&fNeedRemoveProfile, 250},
    {&fNeedRemoveJumboFrameScript, 251},
    {&fNeedMTUValueConversion, 308},
    {&fNeedFtpPassivePortRange, 659},
    {&fNeedDropMediaServerDb, 867},
    {&fNeedPgsqlDump, 882},
    {&fNeedRsyncdConf, 483},
    {&fNeedMTUValueMove, 547},
    {&fNeedRsyncdSecrets, 552},
    {&fNeedSmmspGroup, 555},
    {&fNeedBackupSetUpdate, 681},
    {&fNeedPhotoEaDirMode, 702},
    {&fNeedPasswdHome, 770},
    {&fNeedUserDb, 770},
    {&fNeedMailStovernUsers, 775},
    {&fNeedBackupScheduleUpdate, 770},
    {&fNeedCodepageUpdate, 807},
    {&fNeedFtpWriteOnlyConversion, 867},
    {&fNeedRemoveALB, 886},
    {&fNeedAutoBlockConversion, 886},
    {&fNeedSqueezeCenterFix, 887},
    {&fNeedRemoveEventTest, 902},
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
    for (const Threshold &t : kThresholds) {
        if (buildNumber <= t.maxBuild) *t.flag = 1;
    }
    if (buildNumber >= 401 && buildNumber <= 424) fNeedPhotoDbUpgrade |= 1;
    if (buildNumber >= 401 && buildNumber <= 481) fNeedPhotoDbUpgrade |= 2;
    if (buildNumber <= 865 && onlyBond0WithoutMtu()) fNeedBond0MTU = 1;
}
