// Writing the planned partitions: erase, write and compare with three attempts, then the
// partition's place in the kernel and its entry in the boot loader's directory.
#include <optional>

#include <zolt/mtd.h>

#include "changed_blocks.h"
#include "common/unique_fd.h"
#include "driver_message.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_write.h"
#include "mtd/open_device_lock.h"
#include "patch_plan.h"
#include "patch_row.h"
#include "progress.h"
#include "progress_hold.h"
#include "run_context.h"
#include "write_reach.h"
#include "write_progress.h"

namespace {

uint64_t plannedBytes()
{
    updt::RunContext &ctx = updt::currentRun();
    uint64_t total = 0;
    for (int i = 0; i < ctx.gnPartition; ++i) {
        if (ctx.gPatchInfo[i].fneedupdate) total += 2ull * ctx.gPatchInfo[i].datalen;
    }
    return total;
}

// One erase, write and compare cycle; false when any step failed (logged).
bool writeAttempt(const PATCHINFO &row, const char *device, const char *image, int attempt,
                  const updt::KnownContents *known)
{
    static constexpr const char *kFunc = "UPDTDoPatch";
    // One descriptor for the unlock, the erase, the write and the compare.
    const zolt::UniqueFd fd = zolt::mtd::openToLock(device);
    if (!fd || zolt::mtd::lockOpenDevice(fd.get(), device, 0) != 0) {
        UPDT_NOTE("%s: unlock [%s] fail", kFunc, device);
        return false;
    }
    // Only the blocks whose contents change are erased (unless erased already) and
    // written; the partition ends up as a whole erase and write would leave it.
    UPDT_LOG_AT_IN(kFunc, "Try to Erase MTD Partition(%s), [%d/%d]...", device, attempt, UPDT_WRITE_ATTEMPTS);
    const updt::OpenFile dev{device, fd.get()};
    updt::ChangedBlocks blocks;
    if (!updt::eraseChangedBlocks(kFunc, dev, image, row.datalen, blocks, known)) {
        UPDT_NOTE("%s: ZOLTMTDErasePartition() fail", kFunc);
        return false;
    }
    UPDT_LOG_AT_IN(kFunc, "Try to Write MTD Partition(%s), [%d/%d]...", device, attempt, UPDT_WRITE_ATTEMPTS);
    if (updt::copyChangedBlocks(image, dev, row.datalen, UPDT_COPY_BUFFER_SIZE, blocks, updt::Progress::Report) != 0)
        return false;
    UPDT_LOG_AT_IN(kFunc, "Try to Verify MTD Partition(%s), [%d/%d]...", device, attempt, UPDT_WRITE_ATTEMPTS);
    return updt::verifyWrittenImage(image, dev, row.datalen, UPDT_VERIFY_BUFFER_SIZE) == 0;
}

// Every written partition and its directory entry once more, all together, once the last
// one is written: what the run leaves must be the new images, whatever a later partition's
// write did to an earlier one. A partition that no later write could reach was compared
// after its last change already and is not read again. The directory is read once for all
// rows, unless directory holds a read made after the last write (then that one is used).
bool flashHoldsThePlan(updt::DirectoryReadBack &directory, bool readSinceTheLastWrite)
{
    updt::RunContext &ctx = updt::currentRun();
    const bool directoryRead = readSinceTheLastWrite || directory.read("UPDTDoPatch");
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const PATCHINFO &row = ctx.gPatchInfo[i];
        if (!row.fneedupdate) continue;
        const char *device = SzUPDTGetDeviceByName(row.part);
        char image[sizeof ctx.gszPackageDir + UPDT_FILE_NAME_SIZE + 1];
        if (!device || !updt::packagePath(row.file, image, sizeof image) ||
            (updt::reachedByLaterWrites(i) && !updt::deviceHolds("UPDTDoPatch", device, image, row.datalen)) ||
            !directoryRead || !directory.holds("UPDTDoPatch", row.part, row.start, row.size, row.datalen))
            return UPDT_FAIL_IN(false, SLIB_E_IO, "UPDTDoPatch", "the flash does not hold the new [%s]", row.part);
    }
    return true;
}

}  // namespace

extern "C" int UPDTDoPatch(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    // About forty progress values follow, each through this one descriptor.
    const updt::ProgressFileHold progressFile;
    // The backup tells what the flash holds only until the first write after it.
    bool flashAsBackedUp = ctx.fFlashAsBackedUp;
    ctx.fFlashAsBackedUp = false;
    if (UPDTIsResizeNeeded(ctx.gPatchInfo, ctx.gnPartition)) {
        flashAsBackedUp = false;
        UPDT_LOG("NEED RESIZE THE PARTITION");
        if (ErrUPDTAdjustPartitionSize(ctx.gPatchInfo, ctx.gnPartition) != 0) return UPDT_FAIL(-1, SLIB_E_NOSPACE, "fail to resize");
    }
    ctx.gcbPlanned = plannedBytes();
    uint64_t cbBefore = 0;  // bytes of the rows already written and compared
    updt::DirectoryReadBack directory(n);
    bool directoryReadSinceTheLastWrite = false;
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const PATCHINFO &row = ctx.gPatchInfo[i];
        if (!row.fneedupdate) {
            UPDT_NOTE("%s: skip updating [%s]", __func__, row.part);
            continue;
        }
        const char *device = SzUPDTGetDeviceByName(row.part);
        if (!device) return UPDT_FAIL(-1, SLIB_E_NOTFOUND, "fail to get device path");
        if (ZOLTMTDModifyPartitionSize(device, row.start, row.size) != 0)
            return UPDT_FAIL_NOTE(-1, SLIB_E_IO, "%s: ZOLTMTDModifyPartitionSize() fail", __func__);
        char image[sizeof ctx.gszPackageDir + UPDT_FILE_NAME_SIZE + 1];
        if (!updt::packagePath(row.file, image, sizeof image))
            return UPDT_FAIL(-1, SLIB_E_BUFSIZE, "image path of [%s] too long", row.file);

        const std::optional<updt::KnownContents> known =
            flashAsBackedUp ? updt::backupStillOnFlash(i, pDir, n) : std::nullopt;
        bool written = false;
        // An image that does not match its signed manifest is not tried again. Only the
        // first attempt may judge blocks from the backup: a failed one has written since.
        for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS && !written && !ctx.fImageRefused; ++attempt) {
            ctx.gcbDone = cbBefore;
            UPDTUpdateProgress('P', updt::writeStageValue());
            written = writeAttempt(row, device, image, attempt, attempt == 0 && known ? &*known : nullptr);
        }
        if (!written)
            return UPDT_FAIL_AT(-1, SLIB_E_IO, "Try to Update [%s] %d counts failed ...", device, UPDT_WRITE_ATTEMPTS);
        cbBefore += 2ull * row.datalen;

        // An entry that holds these values already is not rewritten: each rewrite erases
        // the directory block, and a power cut inside it leaves no directory at all.
        const ZOLTFISUPDATE update = updt::fisUpdate(row.part, row.start, row.size, row.datalen);
        directoryReadSinceTheLastWrite =
            directory.read(__func__) && directory.holds(__func__, row.part, row.start, row.size, row.datalen, true);
        if (!directoryReadSinceTheLastWrite && ZOLTMTDModifyFISEntry(ctx.gszDevMtdPartition, &update) != 0)
            return UPDT_FAIL_NOTE(-1, SLIB_E_IO, "%s: ZOLTMTDModifyFISEntry() fail", __func__);
        UPDT_NOTE("%s: Finish updating [%s]", __func__, row.part);
    }
    return flashHoldsThePlan(directory, directoryReadSinceTheLastWrite) ? 0 : -1;
}
