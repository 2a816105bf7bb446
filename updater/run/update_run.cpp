// The update sequence: one run of the program, from the first progress line to the
// exit status. Each stage reports how the run goes on; the clean-up at the end always
// runs and writes the final progress line.
#include "update_run.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <string>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/mtd.h>
#include <zolt/net.h>
#include <zolt/raid.h>

#include "analysis.h"
#include "banner.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "config_migration.h"
#include "driver_message.h"
#include "execute.h"
#include "file_ops.h"
#include "flash_outcome.h"
#include "flash_write.h"
#include "interrupted_run.h"
#include "migration_flags.h"
#include "migration_table.h"
#include "msys_update.h"
#include "patch_plan.h"
#include "patch_table.h"
#include "progress.h"
#include "results.h"
#include "run_lock.h"
#include "run_record.h"
#include "signed_images.h"
#include "run_context.h"
#include "stop_request.h"
#include "update_log.h"

// The sequence logs in the name the run is known by in the system log.
#define MAIN_LOG(fmt, ...) UPDT_LOG_IN("main", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr int kMaxUptimeSeconds = 300;

// How the sequence goes on after a stage.
enum class Next { Continue, CleanUp, RollBack };

struct Run {
    explicit Run(updt::RunContext &context) : ctx(context) {}
    updt::RunContext &ctx;
    zolt::UniqueFd startDir;
    bool mtuChanged = false;
    char savedMtu[16] = {};
    zolt::UniqueMalloc<ZOLTFISENTRY> directory;
    int nEntries = 0;
    // The flash could be proven neither new nor restored: the backup is the only copy of
    // the old firmware and stays.
    bool keepBackup = false;
    // This run wrote the record of a flash stage in progress.
    bool recordWritten = false;
};

// Tells the front end why the run stops; a message that cannot be written leaves only
// the result code, and the run goes on to its end.
void tellFrontEnd(const char *message)
{
    if (UPDTStatusMessageSet(message) < 0) MAIN_LOG("cannot write the status message [%s]", message);
}

void progress(Run &run, char phase, int value)
{
    run.ctx.phase = phase;
    (void)UPDTUpdateProgress(phase, value);
}

Next fail(Run &run, int result, Next next = Next::CleanUp)
{
    run.ctx.result = result;
    return next;
}

// A stop asked for by a signal ends the run as a failed write: with next RollBack the
// partitions written so far go back through the roll-back, with CleanUp the flash has not
// been touched.
Next stopIfRequested(Run &run, Next next)
{
    const int signal = updt::stopRequested();
    if (signal == 0) return Next::Continue;
    const std::string line = std::string("Stop requested by ") + updt::stopSignalName(signal) +
                             (next == Next::RollBack ? ": the written partitions are rolled back"
                                                     : ": the flash has not been touched");
    MAIN_LOG("%s", line.c_str());
    UPDTLogWrite(line.c_str());
    return fail(run, updt::kResultWrite, next);
}

void printUsage()
{
    updt::printBanner();
    printf("updater [-h][-g][-v vol]\n");
    printf(" -g: for group update\n");
    printf(" -v: specify an avaible volume for upgrade task.\n");
}

// Options in the order given; returns -1 to go on, or the exit status.
int parseOptions(updt::RunContext &ctx, int argc, char **argv)
{
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "hgv:")) != -1) {
        switch (c) {
        case 'h':
            printUsage();
            return 0;
        case 'g':
            ctx.gfGroupUpdate = 1;
            break;
        case 'v':
            snprintf(ctx.gszVolumePath, sizeof ctx.gszVolumePath, "%s", optarg);
            break;
        default:
            zolt::logf(LOG_ERR, "updater: invalid option [%c]\n", c);
            return 255;
        }
    }
    return -1;
}

// The directory that holds the running program, or the volume's "upd@te" when it was
// started by bare name; the run works in it.
Next enterPackageDirectory(Run &run, const char *argv0)
{
    if (strlen(argv0) >= sizeof run.ctx.gszPackageDir) {
        MAIN_LOG("program path too long (%zu bytes), cannot find the package directory", strlen(argv0));
        return fail(run, updt::kResultPackageDir);
    }
    if (const char *slash = strrchr(argv0, '/'))
        snprintf(run.ctx.gszPackageDir, sizeof run.ctx.gszPackageDir, "%.*s", static_cast<int>(slash - argv0), argv0);
    else
        snprintf(run.ctx.gszPackageDir, sizeof run.ctx.gszPackageDir, "%s/upd@te", run.ctx.gszVolumePath);
    if (chdir(run.ctx.gszPackageDir) != 0) {
        MAIN_LOG("fail to chdir, errno = %d", errno);
        return fail(run, updt::kResultPackageDir);
    }
    if (!getcwd(run.ctx.gszPackageDir, sizeof run.ctx.gszPackageDir)) {
        MAIN_LOG("fail to chdir, errno = %d", errno);
        return fail(run, updt::kResultPackageDir);
    }
    progress(run, 'A', 10);
    return Next::Continue;
}

// eth0 runs at MTU 1500 during the update when jumbo frames are configured.
void lowerMtu(Run &run)
{
    char support[8] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "supportMTU", support, sizeof support, 0) <= 0 ||
        strcasecmp(support, "yes") != 0)
        return;
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "eth0_mtu", run.savedMtu, sizeof run.savedMtu, 0) <= 0 ||
        strcmp(run.savedMtu, "1500") == 0)
        return;
    if (ZOLTNetSetMTUValue("1500", "eth0") == 0) run.mtuChanged = true;
}

Next prepareMemoryAndNetwork(Run &run)
{
    if (run.ctx.fMtdDriverBuffer) {
        lowerMtu(run);
        if (ZOLTKernelDriverBuffer(1) != 0) {
            const int err = errno;
            MAIN_LOG("fail to malloc mtd driver buffer, error = %d", err);
            if (err != ENOSYS) {
                tellFrontEnd(UPDT_MSG_REBOOT_NOW);
                return fail(run, updt::kResultDriverBuffer);
            }
        }
        return Next::Continue;
    }
    if (run.ctx.gfJunior || run.ctx.gfNoInitrd) return Next::Continue;
    struct sysinfo info;
    if (sysinfo(&info) != 0 || info.uptime > kMaxUptimeSeconds) {
        tellFrontEnd(UPDT_MSG_REBOOT_FIRST);
        return fail(run, updt::kResultReboot);
    }
    return Next::Continue;
}

Next migrateBeforeFlash(Run &run)
{
    if (const updt::Result r = updt::runMigrations(run.ctx, updt::MigrationStage::BeforeFlash); r != updt::kResultOk)
        return fail(run, r);
    return Next::Continue;
}

Next readPartitionDirectory(Run &run)
{
    int cbNeeded = 0;
    if (ZOLTMTDGetPartitionInfo(run.ctx.gszDevMtdPartition, nullptr, 0, &cbNeeded) < 0) {
        MAIN_LOG("fail to get partition info");
        return fail(run, updt::kResultPartitionInfo);
    }
    run.directory.reset(static_cast<ZOLTFISENTRY *>(malloc(cbNeeded > 0 ? cbNeeded : 1)));
    if (!run.directory) {
        MAIN_LOG("malloc fail, errno = %d", errno);
        return fail(run, updt::kResultNoSpace);
    }
    int cbRead = 0;
    run.nEntries = ZOLTMTDGetPartitionInfo(run.ctx.gszDevMtdPartition, run.directory.get(), cbNeeded, &cbRead);
    if (run.nEntries < 0) {
        MAIN_LOG("fail to get partition info");
        return fail(run, updt::kResultPartitionInfo);
    }
    zolt::logf(LOG_ERR, "number of partitions = [%d]", run.nEntries);
    for (int i = 0; i < run.nEntries; ++i) {
        const ZOLTFISENTRY &e = run.directory.get()[i];
        zolt::logf(LOG_ERR, "[%.16s]  0x%08lX  0x%08lX  0x%08lX\n", e.name,
                   static_cast<unsigned long>(ZOLTBE32(e.flash_base)), static_cast<unsigned long>(ZOLTBE32(e.size)),
                   static_cast<unsigned long>(ZOLTBE32(e.data_length)));
    }
    progress(run, 'P', 10);
    return Next::Continue;
}

Next flashStage(Run &run)
{
    progress(run, 'P', 0);
    if (Next next = stopIfRequested(run, Next::CleanUp); next != Next::Continue) return next;
    if (Next next = readPartitionDirectory(run); next != Next::Continue) return next;
    if (UPDTInitPatchInfo(run.directory.get(), run.nEntries) < 0) {
        MAIN_LOG("fail to initialize patch info ");
        return fail(run, updt::kResultPlan);
    }
    progress(run, 'P', 20);
    if (!run.ctx.gfGroupUpdate) {
        if (UPDTBackupOldPartition(run.directory.get(), run.nEntries) < 0) {
            MAIN_LOG("fail to backup old patch info ");
            return fail(run, updt::kResultBackup);
        }
        // From here the flash may be half written: a run that does not end leaves the
        // record, and the next one restores from the backup instead of replacing it.
        if (!updt::writeRunRecord(updt::currentLayout(false), run.directory.get(), run.nEntries)) {
            MAIN_LOG("fail to backup old patch info ");
            return fail(run, updt::kResultBackup);
        }
        run.recordWritten = true;
        progress(run, 'P', 60);
    }
    if (Next next = stopIfRequested(run, Next::CleanUp); next != Next::Continue) return next;
    if (UPDTDoPatch(run.directory.get(), run.nEntries) < 0) {
        MAIN_LOG("fail to patch new binaries!!");
        return fail(run, updt::kResultWrite, Next::RollBack);
    }
    if (!run.ctx.gfGroupUpdate) {
        if (Next next = stopIfRequested(run, Next::RollBack); next != Next::Continue) return next;
    }
    MAIN_LOG("Turn on the reinstall library flag...!!");
    progress(run, 'P', 100);
    return Next::Continue;
}

Next configurationStage(Run &run)
{
    progress(run, 'C', 0);
    if (run.ctx.gfGroupUpdate) return Next::Continue;
    // The database step's failure leaves the flash as written: no roll-back.
    if (const updt::Result r = updt::runMigrations(run.ctx, updt::MigrationStage::AfterFlash); r != updt::kResultOk)
        return fail(run, r);
    if (UPDTUpdateConfig() == -1) return fail(run, updt::kResultConfig, Next::RollBack);
    return Next::Continue;
}

// Sets the clean-shutdown marker; a failure is only logged, as it does not undo the update.
void markCleanShutdown(const char *marker)
{
    if (!updt::touchFile(marker)) UPDT_LOG("cannot touch %s: (%d) %s", marker, errno, strerror(errno));
}

// The unpacked system goes to the volume, the clean-shutdown marker is set.
void finish(Run &run)
{
    progress(run, 'C', 100);
    updt::moveSystemArchive(run.ctx, "main");
    if (run.ctx.gfNoInitrd) {
        (void)updt::runShell(SLIBConfSupportRaid() ? "mount /dev/md0 /tmpRoot" : "mount /dev/hda1 /tmpRoot");
        markCleanShutdown("/tmpRoot/.NormalShutdown");
    } else {
        markCleanShutdown("/.NormalShutdown");
    }
    progress(run, 'R', 0);
    zolt::logf(LOG_ERR, "Congratulation!! The update has been completed!!");
    UPDTLogWrite("Congratulation!! The update has been completed!!");
}

void rollBack(Run &run)
{
    if (run.ctx.gfGroupUpdate) return;
    if (UPDTRollBack(run.directory.get(), run.nEntries) < 0) {
        zolt::logf(LOG_ERR, "%s: UPDTRollBack() fail", "main");
        run.ctx.result = updt::kResultFlashNotRestored;
        run.keepBackup = true;
        updt::reportBackupKept();
    }
    MAIN_LOG("Turn on the reinstall library flag...!!");
}

// The flash is proven new or restored: the record of the stage goes (the backup may stay,
// after a failed database upgrade).
void endRunRecord(Run &run)
{
    if (run.recordWritten && !run.keepBackup) (void)updt::removeRunRecord();
}

void removeBackup(const Run &run)
{
    if (run.keepBackup) return;
    updt::removeBackupDirectory(run.ctx);
}

// Everything between entering the package directory and the clean-up.
void runStages(Run &run, const char *argv0)
{
    if (enterPackageDirectory(run, argv0) != Next::Continue) return;
    // A signed package is verified before anything of it is read (its version file by the
    // analysis) and before anything is touched. (An interrupted run's restore from its
    // backup needs nothing of the package and goes ahead whatever the package holds.)
    if (!updt::runRecordExists() && !updt::packageAccepted(run.ctx)) {
        run.ctx.result = updt::kResultPlan;
        return;
    }
    if (!run.ctx.gfGroupUpdate) {
        if (const int r = ErrUPDTIAnalyze_WholeSystem(); r != 0) {
            MAIN_LOG("fail to analyze, error = %d", r);
            run.ctx.result = r;
            return;
        }
        progress(run, 'A', 100);
    }
    if (prepareMemoryAndNetwork(run) != Next::Continue) return;
    if (updt::runRecordExists()) {
        run.ctx.phase = 'P';
        // The restore of the old firmware is a flash stage of its own: nothing stops it midway.
        const updt::StopSignalsBlocked blocked;
        run.ctx.result = updt::recoverInterruptedRun(ZOLTMTDIsMSys());
        return;
    }
    if (ZOLTMTDIsMSys()) {
        if (stopIfRequested(run, Next::CleanUp) != Next::Continue) return;
        // The single device's write, compare and roll-back start only short commands (dd, mv,
        // rm), so the signals stay blocked to the end of the stage.
        const updt::StopSignalsBlocked blocked;
        run.ctx.result = UPDTMSysUpdate(&run.ctx.phase);
        return;
    }
    if (migrateBeforeFlash(run) != Next::Continue) return;

    Next next;
    {
        // The flash is only ever left by the write's end or the roll-back (stop_request.h).
        const updt::StopSignalsBlocked blocked;
        next = flashStage(run);
    }
    // Unblocked again: the database service this stage starts must not inherit the block.
    if (next == Next::Continue) next = configurationStage(run);
    const updt::StopSignalsBlocked blocked;
    if (next != Next::CleanUp) {
        if (next == Next::Continue)
            finish(run);
        else
            rollBack(run);
    }
    endRunRecord(run);
    if (next != Next::CleanUp) removeBackup(run);
}

void cleanUp(Run &run)
{
    if (run.ctx.fMtdDriverBuffer && ZOLTKernelDriverBuffer(0) != 0)
        MAIN_LOG("fail to free mtd driver buffer, error = %d", errno);
    run.directory.reset();
    if (fchdir(run.startDir.get()) != 0) run.ctx.result = updt::kResultReturnStartDir;
    run.startDir.reset();
}

void report(Run &run)
{
    if (run.ctx.result != updt::kResultOk) {
        char message[64];
        snprintf(message, sizeof message, "Failed to accomplish the update! (errno = %d)", run.ctx.result);
        zolt::logf(LOG_ERR, "%s", message);
        UPDTLogWrite(message);
    }
    if (run.mtuChanged && ZOLTNetSetMTUValue(run.savedMtu, "eth0") != 0)
        MAIN_LOG("fail to restore the MTU of eth0 to %s", run.savedMtu);
    if (const int signal = updt::stopRequested(); signal != 0 && run.ctx.result == updt::kResultOk)
        MAIN_LOG("%s came after the last point to stop: the update was completed", updt::stopSignalName(signal));
    (void)UPDTUpdateProgressForced(run.ctx.phase, -run.ctx.result);
}

// A second updater ends at once: it writes no progress, log or message, and touches
// neither the backup nor the flash of the run that holds the lock.
int refuseSecondRun(const updt::RunLock &lock)
{
    if (lock.state == updt::RunLock::State::Busy)
        fprintf(stderr, "updater: another update is running (process %ld); this one ends without touching anything\n",
                static_cast<long>(lock.holder));
    else
        fprintf(stderr, "updater: the update lock %s cannot be taken safely; this one ends without touching anything\n",
                UPDT_RUN_LOCK_FILE);
    MAIN_LOG("another update is running or the update lock %s is unsafe: nothing done", UPDT_RUN_LOCK_FILE);
    return updt::kResultOtherRun;
}

}  // namespace

int UPDTMain(int argc, char **argv)
{
    // One run at a time, and none ends without its final progress line.
    const updt::RunLock lock = updt::takeRunLock();
    if (lock.state != updt::RunLock::State::Taken) return refuseSecondRun(lock);
    updt::deferStopSignals();

    // The run's state: owned here, handed to each stage, installed for the driver's
    // functions that the stages call.
    updt::RunContext ctx;
    const updt::RunScope scope(ctx);
    Run run(ctx);
    MAIN_LOG("Start of the updater...");
    (void)UPDTUpdateProgressForced('A', 0);
    UPDTLogSizeCheck();
    UPDTLogWrite("Start of the update...");
    snprintf(ctx.gszVolumePath, sizeof ctx.gszVolumePath, "/volume1");

    if (const int status = parseOptions(ctx, argc, argv); status >= 0) return status;
    UPDTSelectLayout(SLIBIsJuniorModel());
    if (access("/initrd", F_OK) != 0) ctx.gfNoInitrd = 1;

    run.startDir.reset(open(".", O_RDONLY | O_CLOEXEC));
    if (!run.startDir) {
        MAIN_LOG("fail to open current directory. errno=%d", errno);
        run.ctx.result = updt::kResultOpenStartDir;
    } else {
        runStages(run, argc > 0 && argv[0] ? argv[0] : "");
        cleanUp(run);
    }
    report(run);
    return run.ctx.result;
}
