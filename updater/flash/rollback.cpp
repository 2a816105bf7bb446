// Writing the saved partitions back, each at its place and size from before the run, and
// proving it: every partition is compared with its backup and every directory entry read
// back, with three attempts each, as the write does.
#include <string>

#include <zolt/mtd.h>

#include "driver_message.h"
#include "changed_blocks.h"
#include "common/unique_fd.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_write.h"
#include "mtd/open_device_lock.h"
#include "partition_restore.h"
#include "patch_table.h"
#include "run_context.h"

namespace {

constexpr const char *kFunc = "UPDTRollBack";
// The chunk of the write back: a whole erase block of the largest parts.
constexpr int kRestoreChunk = 131072;

// One geometry, erase, restore and compare cycle; false when a step failed (logged).
bool restoreAttempt(const updt::FisEntry &entry, const char *device, const std::string &backup)
{
    if (ZOLTMTDModifyPartitionSize(device, entry.flashBase(), entry.size()) != 0)
        return UPDT_FAIL_NOTE(false, SLIB_E_IO, "%s: ZOLTMTDModifyPartitionSize() fail", kFunc);
    // One descriptor for the unlock, the erase, the write back and the compare.
    const zolt::UniqueFd fd = zolt::mtd::openToLock(device);
    if (!fd || zolt::mtd::lockOpenDevice(fd.get(), device, 0) != 0)
        return UPDT_FAIL_NOTE(false, SLIB_E_UNLOCK, "%s: unlock [%s] fail", kFunc, device);
    // Only the blocks that differ from the backup are erased (unless erased already) and
    // written back; the partition ends up as a whole erase and copy would leave it.
    UPDT_LOG_AT_IN(kFunc, "ZOLTMTDErasePartition(%s)...", device);
    const updt::OpenFile dev{device, fd.get()};
    updt::ChangedBlocks blocks;
    if (!updt::eraseChangedBlocks(kFunc, dev, backup.c_str(), entry.size(), blocks))
        return UPDT_FAIL_NOTE(false, SLIB_E_IO, "%s: ZOLTMTDErasePartition() fail", kFunc);
    UPDT_LOG_IN(kFunc, "write back [%s] to [%s]", backup.c_str(), device);
    if (updt::copyChangedBlocks(backup.c_str(), dev, entry.size(), kRestoreChunk, blocks, updt::Progress::Silent) != 0)
        return false;
    return updt::deviceHolds(kFunc, device, backup, entry.size());
}

// The directory entry of the partition as it was, rewritten and read back. An entry that
// reads back right already is left alone: each rewrite erases the directory block, and a
// power cut inside it leaves the device without a directory.
bool restoreEntry(const updt::FisEntry &entry)
{
    updt::RunContext &ctx = updt::currentRun();
    if (updt::directoryEntryHolds(kFunc, entry.name(), entry.flashBase(), entry.size(), entry.dataLength(), true))
        return true;
    const ZOLTFISUPDATE update = updt::fisUpdate(entry.name(), entry.flashBase(), entry.size(), entry.dataLength());
    for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS; ++attempt) {
        if (ZOLTMTDModifyFISEntry(ctx.gszDevMtdPartition, &update) != 0) {
            UPDT_NOTE("%s: ZOLTMTDModifyFISEntry() fail", kFunc);
            continue;
        }
        if (updt::directoryEntryHolds(kFunc, entry.name(), entry.flashBase(), entry.size(), entry.dataLength()))
            return true;
    }
    return false;
}

}  // namespace

namespace updt {

std::string backupPath(std::string_view name)
{
    updt::RunContext &ctx = updt::currentRun();
    return std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR + "/" + UPDT_BACKUP_PREFIX + std::string(name);
}

bool restorePartitionData(const FisEntry &entry, const char *device)
{
    const std::string backup = backupPath(entry.name());
    if (regularFileSize(backup) != static_cast<int64_t>(entry.size()))
        return UPDT_FAIL_IN(false, SLIB_E_NOFILE, kFunc, "backup [%s] is missing or not %u bytes long", backup.c_str(),
                            entry.size());
    for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS; ++attempt) {
        if (restoreAttempt(entry, device, backup)) return true;
    }
    return UPDT_FAIL_AT_IN(false, SLIB_E_IO, kFunc, "Try to Restore [%s] %d counts failed ...", device,
                           UPDT_WRITE_ATTEMPTS);
}

bool partitionHoldsBackup(const FisEntry &entry, const char *device)
{
    const std::string backup = backupPath(entry.name());
    return ZOLTMTDModifyPartitionSize(device, entry.flashBase(), entry.size()) == 0 &&
           regularFileSize(backup) == static_cast<int64_t>(entry.size()) &&
           deviceHolds(kFunc, device, backup, entry.size(), true);
}

bool restorePartition(const FisEntry &entry, const char *device)
{
    const std::string name(entry.name());
    // A partition the run never reached holds its backup still: no erase, no window
    // without a firmware.
    if (!partitionHoldsBackup(entry, device) && !restorePartitionData(entry, device)) return false;
    if (!restoreEntry(entry))
        return UPDT_FAIL_IN(false, SLIB_E_IO, kFunc, "cannot restore the directory entry of [%s]", name.c_str());
    UPDT_NOTE("%s: Finish recoverying [%s]", kFunc, name.c_str());
    return true;
}

}  // namespace updt

extern "C" int UPDTRollBack(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    ctx.fFlashAsBackedUp = false;
    return ZOLT_C_BOUNDARY(-1, [&] {
        // A partition that cannot be restored does not stop the others: each one put back
        // is one less the device is missing.
        int result = 0;
        for (int i = 0; i < ctx.gnPartition; ++i) {
            const PATCHINFO &row = ctx.gPatchInfo[i];
            if (!row.fneedupdate) {
                UPDT_NOTE("%s: skip recoverying [%s]", kFunc, row.part);
                continue;
            }
            int idx = GetIdxByName(row.part, pDir, n);
            const char *device = SzUPDTGetDeviceByName(row.part);
            if (idx < 0) {
                UPDT_LOG_IN(kFunc, "get idx of partition %d [%s] fail", i, row.part);
                result = -1;
            } else if (!device) {
                UPDT_LOG_IN(kFunc, "fail to get device path");
                result = -1;
            } else if (!updt::restorePartition(updt::FisEntry(pDir, idx), device)) {
                result = -1;
            }
        }
        return result;
    });
}
