// The migration table and the walks over it: the flags from the installed build, the
// migrations before the flash stage, at the start of the configuration stage (with the
// database step) and the configuration migration.
#include "migration_table.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/net.h>

#include "backup_migration.h"
#include "common/c_boundary.h"
#include "common/log.h"
#include "config_migration.h"
#include "config_steps.h"
#include "execute.h"
#include "flash_write.h"
#include "service_migrations.h"

namespace updt {

namespace {

using F = MigrationFlags;
using S = MigrationStage;

// The two photo database upgrades: bit 1 for builds 401 to 424, bit 2 for 401 to 481.
int photoUpgradeBits(int build)
{
    // The two bits are set independently. Build 410 gives 1 | 2 = 3, build 450 gives 2, and builds
    // 400 or 500 give 0. UpdatePgsqlDatabases then tests each bit on its own.
    return (build >= 401 && build <= 424 ? 1 : 0) | (build >= 401 && build <= 481 ? 2 : 0);
}

// Interfaces that carry addresses: bonds and the ports outside a bond.
constexpr int kAddressedInterfaces = ZOLT_NET_IF_ADDRESSED;

// Up to build 865, when the only interface that carries addresses is "bond0" (every port
// is in it) and no "bond0_mtu" is stored yet.
int bond0WithoutMtu(int build)
{
    // Later builds never get the flag, whatever their interfaces are.
    if (build > 865) return 0;
    ZOLTNETIF bonds[8];
    // Any result other than 1 leaves the flag clear, and the one interface reported must also be
    // named bond0.
    if (ZOLTNetGetInterfaceInfo(bonds, 8, kAddressedInterfaces) != 1) return 0;
    if (strcmp(bonds[0].szName, "bond0") != 0) return 0;
    char mtu[16] = {};
    // Only a read result of 0 sets the flag. A stored value gives a positive result and does not
    // set it, and neither does a negative result.
    return SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "bond0_mtu", mtu, sizeof mtu, 0) == 0 ? 1 : 0;
}

// Adapters of the migrations' own functions to the table's step form.
template <int (*migrate)()>
bool succeeded(RunContext &)
{
    return migrate() >= 0;  // a negative result is their failure
}

// Wraps a migration that returns nothing, so the step never fails.
template <void (*migrate)()>
bool done(RunContext &)
{
    migrate();
    return true;
}

// The result of UpdateRsyncdConf is ignored. The secrets file then gets mode 0640, owner 0 and
// group 25, and a failing chmod or chown is not reported.
bool rsyncdConf(RunContext &)
{
    (void)UpdateRsyncdConf();
    (void)chmod("/etc/rsyncd.secrets", 0640);
    (void)chown("/etc/rsyncd.secrets", 0, 25);
    return true;
}

// Share lists are added before the configuration-backup folders. Neither call reports failure, so
// the step always succeeds.
bool backupSchedules(RunContext &)
{
    UpdateNetBackupShares();
    UpdateNetBackupConfigBackup();
    return true;
}

// Both code page keys go through the code page table. After that, codepage_apple is removed, and
// the result of the removal is ignored.
bool codepageKeys(RunContext &)
{
    UpdateCodepageKey("codepage");
    UpdateCodepageKey("codepage_mediaservice");
    (void)SLIBFileRemoveKey(SLIB_ZOLTINFO_CONF, "codepage_apple");
    return true;
}

// The commands' status is not examined: the photo folders may not exist.
bool photoEaDirMode(RunContext &)
{
    (void)updt::runShell("/usr/bin/find /var/services/photo/ -type d -name @eaDir -exec /bin/chmod -R 777 \"{}\" \\;");
    return true;
}

// Rows of a stage run in the order they stand here.
constexpr Migration kMigrations[] = {
    {"boot loader directory repair", &F::fNeedRecoverFISDir, kSetByAnalysis, nullptr, S::BeforeFlash, kResultWrite,
     succeeded<RecoverFISDirTable_T40VPlus_V284>},
    {"FTP passive port range", &F::fNeedFtpPassivePortRange, 659, nullptr, S::BeforeFlash, kResultMigration,
     succeeded<UpdateFTPPassivePortRange>},
    {"rsync daemon settings", &F::fNeedRsyncdConf, 483, nullptr, S::BeforeFlash, kResultOk, rsyncdConf},
    {"rsync daemon secrets", &F::fNeedRsyncdSecrets, 552, nullptr, S::BeforeFlash, kResultOk,
     succeeded<CheckAndUpdateRsyncdSecrets>},
    {"smmsp group", &F::fNeedSmmspGroup, 555, nullptr, S::BeforeFlash, kResultOk, done<CheckAndUpdateSmmspGroup>},
    {"USB backup set", &F::fNeedBackupSetUpdate, 681, nullptr, S::BeforeFlash, kResultOk, done<UpdateUSBBackupSet>},
    {"network backup sets and schedules", &F::fNeedBackupScheduleUpdate, 770, nullptr, S::BeforeFlash, kResultOk,
     backupSchedules},
    {"code page keys", &F::fNeedCodepageUpdate, 807, nullptr, S::BeforeFlash, kResultOk, codepageKeys},

    {"photo folder modes", &F::fNeedPhotoEaDirMode, 702, nullptr, S::AfterFlash, kResultOk, photoEaDirMode},
    {"photo database upgrades", &F::fNeedPhotoDbUpgrade, 0, photoUpgradeBits, S::Database, kResultMigration, nullptr},
    {"media server database dropped", &F::fNeedDropMediaServerDb, 867, nullptr, S::Database, kResultMigration,
     nullptr},
    {"database dumps", &F::fNeedPgsqlDump, 882, nullptr, S::Database, kResultMigration, nullptr},

    {"AppleTalk settings", &F::fNeedAtalkConf, 107, nullptr, S::Configuration, kResultConfig,
     config::removeAtalkConf},
    {"printer daemon settings", &F::fNeedPapdConf, 210, nullptr, S::Configuration, kResultConfig,
     config::removePapdConf},
    {"FTP user and group", &F::fNeedFtpAccount, 229, nullptr, S::Configuration, kResultConfig, config::addFtpAccount},
    {"shell profile", &F::fNeedRemoveProfile, 250, nullptr, S::Configuration, kResultConfig, config::removeProfile},
    {"jumbo frame script", &F::fNeedRemoveJumboFrameScript, 251, nullptr, S::Configuration, kResultConfig,
     config::removeJumboFrameScript},
    {"manutil settings", nullptr, 0, nullptr, S::Configuration, kResultConfig, config::removeManutilConf},
    {"settings under /writeable", &F::fNeedWriteableConversion, kSetByAnalysis, nullptr, S::Configuration,
     kResultConfig, config::saveWriteableConfig},
    {"PHP settings", nullptr, 0, nullptr, S::Configuration, kResultOk, config::removePhpIni},
    {"crontab vacuumdb and log clean-up lines", nullptr, 0, nullptr, S::Configuration, kResultOk,
     config::dropOldCrontabLines},
    {"MTU value conversion", &F::fNeedMTUValueConversion, 308, nullptr, S::Configuration, kResultOk,
     config::convertMtuValue},
    {"MTU value to eth0_mtu", &F::fNeedMTUValueMove, 547, nullptr, S::Configuration, kResultOk, config::moveMtuValue},
    {"home folders in passwd", &F::fNeedPasswdHome, 770, nullptr, S::Configuration, kResultOk,
     config::rewritePasswdHome},
    {"user settings file", &F::fNeedUserDb, 770, nullptr, S::Configuration, kResultOk, config::createUserDb},
    {"mail service users", &F::fNeedMailStovernUsers, 775, nullptr, S::Configuration, kResultOk,
     config::createMailUsers},
    {"bond0 MTU", &F::fNeedBond0MTU, 0, bond0WithoutMtu, S::Configuration, kResultOk, config::copyMtuToBond0},
    {"FTP write only flags", &F::fNeedFtpWriteOnlyConversion, 867, nullptr, S::Configuration, kResultOk,
     config::convertFtpWriteOnly},
    {"adaptive load balancing", &F::fNeedRemoveALB, 886, nullptr, S::Configuration, kResultOk, config::removeAlb},
    {"FTP blocked addresses to auto-block", &F::fNeedAutoBlockConversion, 886, nullptr, S::Configuration, kResultOk,
     config::convertAutoBlock},
    {"SqueezeCenter message files", &F::fNeedSqueezeCenterFix, 887, nullptr, S::Configuration, kResultOk,
     config::linkSqueezeCenterFiles},
    {"eventtest key", &F::fNeedRemoveEventTest, 902, nullptr, S::Configuration, kResultOk, config::removeEventTest},
};

// A row without a flag runs on every update. A flagged row runs when its flag in the run's record
// is non-zero, so any bit of a mask such as fNeedPhotoDbUpgrade selects it.
bool selected(const RunContext &ctx, const Migration &m) { return !m.flag || ctx.flags.*m.flag != 0; }

bool databaseStepSelected(const RunContext &ctx)
{
    for (const Migration &m : kMigrations) {
        if (m.stage == S::Database && selected(ctx, m)) return true;
    }
    return false;
}

// The database service is started first; only the upgrade's own failure counts.
Result runDatabaseStep(RunContext &ctx)
{
    // The database service is started only when at least one Database row is selected.
    if (!databaseStepSelected(ctx)) return kResultOk;
    // A failed start is only logged, and the upgrade still runs.
    if (SLIBProcExec("/usr/zolt/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr, nullptr) < 0)
        zolt::logf(LOG_ERR, "%s: %d: failed to start postgre database.", "updater.c", __LINE__);
    // The Database rows have no run function of their own. UpdatePgsqlDatabases reads the flags
    // itself and decides which commands to run.
    return UpdatePgsqlDatabases() < 0 ? kResultMigration : kResultOk;
}

// Every selected configuration step runs, whatever the earlier ones did.
bool runConfigurationSteps(RunContext &ctx)
{
    // Unlike runMigrations, this walk never stops early. Every selected step runs, and the failure
    // of a row whose failure result is not kResultOk only marks the whole walk as failed.
    bool ok = true;
    for (const Migration &m : kMigrations) {
        if (m.stage != S::Configuration || !selected(ctx, m)) continue;
        // Rows marked kResultOk can fail without affecting the result, because their failures are
        // only logged.
        if (!m.run(ctx) && m.failure != kResultOk) ok = false;
    }
    return ok;
}

}  // namespace

std::span<const Migration> migrationTable() { return kMigrations; }

Result runMigrations(RunContext &ctx, MigrationStage stage)
{
    for (const Migration &m : kMigrations) {
        if (m.stage != stage || !selected(ctx, m)) continue;
        // The walk stops at the first failing row whose failure result is not kResultOk and
        // returns that result, so the later rows of the stage do not run.
        if (!m.run(ctx) && m.failure != kResultOk) return m.failure;
    }
    // Only the AfterFlash walk continues into the database step, and only when none of its rows
    // stopped the walk.
    return stage == S::AfterFlash ? runDatabaseStep(ctx) : kResultOk;
}

}  // namespace updt

// Rows without a flag are skipped, and so are rows marked kSetByAnalysis, whose flags are set
// elsewhere. A row with a flagValue function ORs in that function's result. Any other row sets its
// flag to 1 when buildNumber is at most maxBuild. Example: build 770 sets the passwd-home flag
// (770) and the code page flag (807), but not the USB backup set flag (681).
void UPDTSetMigrationFlags(int buildNumber)
{
    updt::MigrationFlags &flags = updt::currentRun().flags;
    for (const updt::Migration &m : updt::migrationTable()) {
        if (!m.flag || m.maxBuild == updt::kSetByAnalysis) continue;
        // Flags are only ORed or set to 1 here, so a flag that is already set is never cleared.
        if (m.flagValue)
            flags.*m.flag |= m.flagValue(buildNumber);
        else if (buildNumber <= m.maxBuild)
            flags.*m.flag = 1;
    }
}

int UPDTUpdateConfig(void)
{
    return ZOLT_C_BOUNDARY(-1, [] { return updt::runConfigurationSteps(updt::currentRun()) ? 0 : -1; });
}
