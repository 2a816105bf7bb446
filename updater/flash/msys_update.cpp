// The single-device variant of the flash stage: write with dd, repartition when an image
// does not fit, configuration migration, and the way back when anything fails.
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "config_migration.h"
#include "driver_message.h"
#include "file_ops.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_outcome.h"
#include "flash_write.h"
#include "msys_update.h"
#include "patch_plan.h"
#include "progress.h"
#include "run_record.h"
#include "run_context.h"
#include "signed_images.h"
#include "update_log.h"

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string packageFile(const char *name) { return std::string(updt::currentRun().gszPackageDir) + "/" + name; }

std::string backupFile(const updt::FisEntry &entry)
{
    updt::RunContext &ctx = updt::currentRun();
    return std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR + "/" + UPDT_BACKUP_PREFIX + std::string(entry.name());
}

// One partition's write: the source file (an image or a backup) onto the start of the
// partition's device, all of it or only its first limit bytes.
struct PartitionWrite {
    std::string source;
    int row;
    uint64_t limit;

    std::string device() const { return "/dev/mtd" + std::to_string(row); }
    std::string text() const
    {
        std::string text = "write [" + source + "] to [" + device() + "]";
        if (limit != UINT64_MAX) text += " (" + std::to_string(limit) + " bytes)";
        return text;
    }
    // An image of a signed package is hashed on the way and fails the write when it does
    // not match the manifest (the backups are never in the manifest).
    bool run() const
    {
        const zolt::package::ManifestEntry *signedEntry = updt::signedImage(source.c_str());
        if (!signedEntry) return updt::copyFileOnto(source, device(), limit, ZOLT_MSYS_UNIT_SIZE);
        zolt::package::Sha256 hash;
        return updt::copyFileOnto(source, device(), limit, ZOLT_MSYS_UNIT_SIZE,
                                  [&](const char *bytes, size_t count) { hash.update(bytes, count); }) &&
               updt::imageMatches(*signedEntry, hash.finish());
    }
};

PartitionWrite imageWrite(const std::string &source, int row) { return {source, row, UINT64_MAX}; }

// A partition written back from its backup after a repartition: a partition that gave
// units away is smaller than its backup, whose bytes beyond the new size lie past the
// partition's data, so only what fits is written (whole units).
PartitionWrite restoreWrite(const std::string &backup, int row, uint32_t size)
{
    return {backup, row, uint64_t{size} / ZOLT_MSYS_UNIT_SIZE * ZOLT_MSYS_UNIT_SIZE};
}

// Units of 16 KiB of each size, rounded up.
void unitTable(const uint32_t *sizes, uint32_t *units)
{
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) units[i] = (sizes[i] + ZOLT_MSYS_UNIT_SIZE - 1) / ZOLT_MSYS_UNIT_SIZE;
}

int repartition(int *pfRepartitioned)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysDoPatch";
    UPDT_LOG_IN(kFunc, "NEED RE-PARTITION!!");
    if (ctx.gfGroupUpdate) {
        // No backup exists: every partition must come from the package.
        for (int i = 0; i < ctx.gnPartition; ++i) {
            const std::string image = packageFile(ctx.gPatchInfo[i].file);
            if (!exists(image))
                return UPDT_FAIL_IN(-1, SLIB_E_NOFILE, kFunc, "failed to update. [%s] does not exist", image.c_str());
        }
    }
    if (ErrUPDTAdjustPartitionSize(ctx.gPatchInfo, ctx.gnPartition) != 0)
        return UPDT_FAIL_IN(-1, SLIB_E_NOSPACE, kFunc, "fail to resize");
    uint32_t sizes[ZOLT_MSYS_PARTS], units[ZOLT_MSYS_PARTS];
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) sizes[i] = ctx.gPatchInfo[i].size;
    unitTable(sizes, units);
    // Set before the requests: a format that went through followed by a refused partition
    // request has changed the device too, and the roll-back must put the old table back.
    *pfRepartitioned = 1;
    if (UPDTMSysFormat(units, ZOLT_MSYS_PARTS) != 0) return UPDT_FAIL_IN(-1, SLIB_E_IO, kFunc, "fail to resize");
    return 0;
}

// Carries out write and compares the partition's first length bytes with its source,
// three times at most. False (logged) when it never matched. Each attempt is logged,
// by the roll-back with the caller's name and line.
bool writeProven(const char *caller, const PartitionWrite &write, uint64_t length)
{
    const bool rollBack = strcmp(caller, "UPDTMSysRollBack") == 0;
    for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS; ++attempt) {
        // An image that did not match its manifest is not written again: it will not change.
        if (!rollBack && updt::currentRun().fImageRefused) break;
        if (rollBack)
            UPDT_LOG_IN(caller, "%s", write.text().c_str());
        else
            UPDT_NOTE("%s", write.text().c_str());
        if (!write.run())
            UPDT_LOG_IN(caller, "%s failed: (%d) %s", write.text().c_str(), errno, strerror(errno));
        else if (updt::deviceHolds(caller, write.device(), write.source, length))
            return true;
    }
    return UPDT_FAIL_AT_IN(false, SLIB_E_IO, caller, "Try to Update [%s] %d counts failed ...", write.device().c_str(),
                           UPDT_WRITE_ATTEMPTS);
}

uint64_t smaller(int64_t a, uint64_t b) { return a < 0 ? 0 : static_cast<uint64_t>(a) < b ? static_cast<uint64_t>(a) : b; }

int doPatch(const ZOLTFISENTRY *pDir, int *pfRepartitioned)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysDoPatch";
    if (UPDTIsResizeNeeded(ctx.gPatchInfo, ctx.gnPartition) && repartition(pfRepartitioned) != 0) return -1;
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const PATCHINFO &row = ctx.gPatchInfo[i];
        if (!*pfRepartitioned && !row.fneedupdate) {
            UPDT_NOTE("%s: skip updating [%s]", kFunc, row.part);
            continue;
        }
        const std::string image = packageFile(row.file);
        const bool fromImage = exists(image);
        const std::string source = fromImage ? image : backupFile(updt::FisEntry(pDir, i));
        const PartitionWrite write = fromImage ? imageWrite(image, i) : restoreWrite(source, i, row.size);
        // A backup written into a partition that gave units away holds only what fits.
        if (!writeProven(kFunc, write, smaller(updt::regularFileSize(source), row.size))) return -1;
        UPDTUpdateProgress('P', 65 + 5 * i);
        UPDT_NOTE("%s: Finish updating [%s]", kFunc, row.part);
    }
    return 0;
}

// Every partition back from its backup, proven; a partition that cannot be restored does
// not stop the others.
int rollBack(const ZOLTFISENTRY *pDir, int fRepartitioned)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysRollBack";
    if (fRepartitioned) {
        uint32_t sizes[ZOLT_MSYS_PARTS], units[ZOLT_MSYS_PARTS];
        for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) sizes[i] = updt::FisEntry(pDir, i).size();
        unitTable(sizes, units);
        bool formatted = false;
        for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS && !formatted; ++attempt)
            formatted = UPDTMSysFormat(units, ZOLT_MSYS_PARTS) == 0;
        if (!formatted) return UPDT_FAIL_IN(-1, SLIB_E_IO, kFunc, "fail to resize");
    }
    int result = 0;
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const updt::FisEntry entry(pDir, i);
        const std::string backup = backupFile(entry);
        if (updt::regularFileSize(backup) != static_cast<int64_t>(entry.size())) {
            UPDT_LOG_IN(kFunc, "backup [%s] is missing or not %u bytes long", backup.c_str(), entry.size());
            result = -1;
            continue;
        }
        if (!writeProven(kFunc, imageWrite(backup, i), entry.size())) {
            result = -1;
            continue;
        }
        UPDTUpdateProgress('P', 65 + 5 * i);
        UPDT_NOTE("%s: Finish updating [%s]", kFunc, ctx.gPatchInfo[i].part);
    }
    return result;
}

void logDirectory(const ZOLTFISENTRY *pDir, int n)
{
    UPDT_NOTE("number of partitions = [%d]", n);
    for (int i = 0; i < n; ++i) {
        const updt::FisEntry entry(pDir, i);
        const std::string name(entry.name());
        UPDT_NOTE("[%s]  0x%08lX  0x%08lX  0x%08lX\n", name.c_str(), static_cast<unsigned long>(entry.flashBase()),
                  static_cast<unsigned long>(entry.size()), static_cast<unsigned long>(entry.dataLength()));
    }
}

// Steps that end with the update written (or refused before the flash is touched);
// returns the run's result, with *pfRepartitioned telling a roll-back what to undo.
int writeStage(char *pPhase, ZOLTFISENTRY *dir, int *pfRepartitioned, bool *pRollBack)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysUpdate";
    if (ctx.gnPartition != ZOLT_MSYS_PARTS || ctx.gfJunior)
        return UPDT_FAIL_IN(updt::kResultPlan, SLIB_E_PARAM, kFunc,
                            "a single-device flash needs the standard layout of %d partitions",
                            ZOLT_MSYS_PARTS);
    int n = UPDTMSysGetPartitionInfo(dir);
    if (n < 0) return updt::kResultPartitionInfo;
    logDirectory(dir, n);
    UPDTUpdateProgress('P', 10);
    // The inner failure has recorded its code; these only name the stage.
    if (UPDTMSysInitPatchInfo(dir, n) != 0)
        return (UPDT_LOG_IN(kFunc, "fail to initialize patch info "), updt::kResultPlan);
    UPDTUpdateProgress('P', 20);
    if (!ctx.gfGroupUpdate && (UPDTBackupOldPartition(dir, n) != 0 || !updt::writeRunRecord("msys", dir, n)))
        return (UPDT_LOG_IN(kFunc, "fail to backup old patch info "), updt::kResultBackup);
    UPDTUpdateProgress('P', 60);
    *pRollBack = true;
    if (UPDTMSysDoPatch(dir, n, pfRepartitioned) != 0)
        return (UPDT_LOG_IN(kFunc, "fail to patch new binaries!!"), updt::kResultWrite);
    UPDT_LOG_IN(kFunc, "Turn on the reinstall library flag...!!");
    UPDTUpdateProgress('P', 100);
    *pPhase = 'C';
    UPDTUpdateProgress('C', 0);
    if (!ctx.gfGroupUpdate && UPDTUpdateConfig() == -1) return updt::kResultConfig;
    UPDTUpdateProgress('C', 100);
    *pPhase = 'R';
    UPDTUpdateProgress('R', 0);
    static const char kDone[] = "Congratulation!! The update has been completed!!";
    UPDT_NOTE("%s", kDone);
    UPDTLogWrite(kDone);
    return updt::kResultOk;
}

// The end of every run that reached the write: the package's archive goes to the volume
// and the backup is removed, unless it is the only copy of the old firmware left.
void finish(bool keepBackup)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysUpdate";
    updt::moveSystemArchive(ctx, kFunc);
    if (keepBackup) return;
    if (!ctx.gfGroupUpdate) (void)updt::removeRunRecord();
    updt::removeBackupDirectory(ctx);
}

}  // namespace

extern "C" int UPDTMSysDoPatch(const ZOLTFISENTRY *pDir, int n, int *pfRepartitioned)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0 || n < ctx.gnPartition || !pfRepartitioned) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] { return doPatch(pDir, pfRepartitioned); });
}

extern "C" int UPDTMSysRollBack(const ZOLTFISENTRY *pDir, int n, int fRepartitioned)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0 || n < ctx.gnPartition) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] { return rollBack(pDir, fRepartitioned); });
}

extern "C" int UPDTMSysUpdate(char *pPhase)
{
    updt::RunContext &ctx = updt::currentRun();
    static constexpr const char *kFunc = "UPDTMSysUpdate";
    char phase = 'P';
    if (!pPhase) pPhase = &phase;
    return ZOLT_C_BOUNDARY(static_cast<int>(updt::kResultWrite), [&] {
        ZOLTFISENTRY dir[ZOLT_MSYS_PARTS];
        memset(dir, 0, sizeof dir);
        *pPhase = 'P';
        UPDTUpdateProgress('P', 0);
        int fRepartitioned = 0;
        bool reachedWrite = false;
        int result = writeStage(pPhase, dir, &fRepartitioned, &reachedWrite);
        if (!reachedWrite) return result;
        bool keepBackup = false;
        if (result != 0 && !ctx.gfGroupUpdate) {
            if (UPDTMSysRollBack(dir, ZOLT_MSYS_PARTS, fRepartitioned) != 0) {
                UPDT_NOTE("%s: UPDTRollBack() fail", kFunc);
                result = updt::kResultFlashNotRestored;
                keepBackup = true;
                updt::reportBackupKept();
            }
            UPDT_LOG_IN(kFunc, "Turn on the reinstall library flag...!!");
        }
        finish(keepBackup);
        return result;
    });
}
