// Recovering from an interrupted flash stage with the backup it left.
#include "interrupted_run.h"

#include <strings.h>

#include <string>

#include "driver_message.h"
#include "execute.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_outcome.h"
#include "flash_write.h"
#include "msys_update.h"
#include "partition_restore.h"
#include "patch_table.h"
#include "progress.h"
#include "run_record.h"
#include "run_context.h"
#include "update_log.h"

namespace updt {

namespace {

constexpr const char *kFunc = "UPDTRecoverInterruptedRun";

// Each message goes to the note log and the update log; with toFrontEnd it also becomes the status
// message, and a failed status write is only noted, never turning the caller's result into a
// failure.
void tell(const std::string &message, bool toFrontEnd)
{
    UPDT_NOTE("%s", message.c_str());
    UPDTLogWrite(message.c_str());
    if (toFrontEnd && UPDTStatusMessageSet(message.c_str()) < 0)
        UPDT_NOTE("cannot write the status message [%s]", message.c_str());
}

// The partition at its old place, written back unless it holds its backup already.
bool restoreIfChanged(const FisEntry &entry, const char *device)
{
    // The || short-circuits, so restorePartitionData runs only when partitionHoldsBackup is false;
    // the result is true when either one succeeds.
    return partitionHoldsBackup(entry, device) || restorePartitionData(entry, device);
}

// Every partition, then the directory partition itself (its backup is the directory as it
// was, whatever entries the run rewrote or a cut left erased).
bool recoverNor(const RunRecord &record)
{
    updt::RunContext &ctx = updt::currentRun();
    const int n = static_cast<int>(record.entries.size());
    bool restored = true;
    int fis = -1;
    // The directory partition is skipped here and only its index is kept, so it is restored after
    // every other partition; if several entries carry its name, the last one wins.
    for (int i = 0; i < n; ++i) {
        const FisEntry entry(record.entries.data(), i);
        if (sameName(entry.name(), kDirectoryName)) {
            fis = i;
            continue;
        }
        const std::string name(entry.name());
        const char *device = SzUPDTGetDeviceByName(name.c_str());
        // A missing device or a failed restore marks the result false, but the loop goes on, so
        // the other partitions are still restored.
        if (!device || !restoreIfChanged(entry, device)) restored = false;
    }
    // Without a directory entry the recovery fails even when every other partition came back.
    if (fis < 0) return UPDT_FAIL_IN(false, SLIB_E_FORMAT, kFunc, "the record has no directory partition");
    // restoreIfChanged is the left operand, so the directory is restored even when an earlier
    // partition failed.
    return restoreIfChanged(FisEntry(record.entries.data(), fis), ctx.gszDevMtdPartition) && restored;
}

bool recoverMsys(const RunRecord &record)
{
    // The count is checked first because the loop and the roll-back index up to ZOLT_MSYS_PARTS
    // entries of the record.
    if (record.entries.size() != ZOLT_MSYS_PARTS)
        return UPDT_FAIL_IN(false, SLIB_E_FORMAT, kFunc, "the record does not hold %d partitions", ZOLT_MSYS_PARTS);
    ZOLTFISENTRY now[ZOLT_MSYS_PARTS];
    // The table counts as changed when the current one cannot be read (the call returns -1) or has
    // another count; otherwise the sizes are compared until the first difference.
    int fTableChanged = UPDTMSysGetPartitionInfo(now) != ZOLT_MSYS_PARTS;
    for (int i = 0; i < ZOLT_MSYS_PARTS && !fTableChanged; ++i)
        fTableChanged = FisEntry(now, i).size() != FisEntry(record.entries.data(), i).size();
    return UPDTMSysRollBack(record.entries.data(), ZOLT_MSYS_PARTS, fTableChanged) == 0;
}

}  // namespace

int recoverInterruptedRun(bool fMsys)
{
    updt::RunContext &ctx = updt::currentRun();
    const std::string backup = std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR;
    tell("An interrupted update was found: the flash is restored from " + backup, false);
    UPDTUpdateProgress('P', 0);
    RunRecord record;
    bool restored = readRunRecord(record);
    // Each step runs only while the ones before it succeeded: record read, layout matched, then
    // the variant's recovery.
    if (restored && record.layout != currentLayout(fMsys))
        restored = UPDT_FAIL_IN(false, SLIB_E_FORMAT, kFunc, "the record is of a %s flash, this one is %s",
                                record.layout.c_str(), currentLayout(fMsys).c_str());
    if (restored) restored = fMsys ? recoverMsys(record) : recoverNor(record);
    // The record is removed only after a proven restore; a failed removal is reported as not
    // restored, and the backup is kept.
    if (!restored || !removeRunRecord()) {
        reportBackupKept();
        return kResultFlashNotRestored;
    }
    removeBackupDirectory(currentRun());
    tell("An interrupted update was undone: the old firmware has been restored. Start the update again.", true);
    // Success still ends the run as a failed write, so the update is started again.
    return kResultWrite;
}

}  // namespace updt
