// The state of one update run, in one place: where the run works and what kind of run it
// is, the migration flags, the device's layout and the patch plan, the stage and result of
// the run, and the write stage's byte counters. UPDTMain owns the run's context and hands it to each stage; the
// driver's exported functions (UPDTDoPatch, UPDTUpdateConfig, ...) work on the context
// installed for the run. Nothing of it is persisted. The fields keep the names the
// driver's functions are described by (gszPackageDir, gPatchInfo, gEraseBlockSize, ...).
#pragma once

#include <stdint.h>

#include "migration_flags.h"
#include "package/manifest.h"
#include "patch_table.h"
#include "results.h"

namespace updt {

struct RunContext {
    // Data volume of the run: "/volume1" unless "-v" names another (at most 31 characters).
    char gszVolumePath[32] = "/volume1";
    // Absolute path of the unpacked package; the working directory during the run.
    char gszPackageDir[256] = "";
    // Device of the partition that holds the boot loader's directory: "/dev/mtd7", or
    // "/dev/mtd5" on a junior device.
    char gszDevMtdPartition[16] = "/dev/mtd7";
    // 1 when "/initrd" does not exist: the system runs from its ram disk only.
    int gfNoInitrd = 0;
    // 1 on a junior device (six flash partitions, directory on "/dev/mtd5").
    int gfJunior = 0;
    // 1 with "-g" (group update: no analysis, backup, migrations or roll-back).
    int gfGroupUpdate = 0;

    // Set by the analysis from the installed firmware's build number.
    MigrationFlags flags;
    // Run switch: 1 at start; 0 for devices coming from builds up to 350, which cannot
    // reserve the flash driver buffer and must be freshly booted instead.
    int fMtdDriverBuffer = 1;

    // The working tables of the layout (UPDTSelectLayout) and the patch plan, with the
    // number of valid rows (8 or 6).
    PATCHINFO gPatchInfo[UPDT_MAX_PARTITIONS] = {};
    UPDTDEVICE gDevice[UPDT_MAX_PARTITIONS + 1] = {};
    int gnPartition = 0;
    // Erase block size in bytes, set by the plan (UPDTInitPatchInfo, or 16384 on a
    // single-device flash).
    uint32_t gEraseBlockSize = 0;

    // The letter of the stage the run is in ('A', 'P', 'C', 'R'; the final progress line
    // carries it) and the run's result so far (results.h).
    char phase = 'A';
    int result = kResultOk;

    // Progress of the write stage: bytes planned (every planned byte twice, written and
    // compared) and bytes done.
    uint64_t gcbPlanned = 0;
    uint64_t gcbDone = 0;
    // True from a complete, proven backup until the next write stage begins: the flash
    // then still holds, partition by partition, what the backup files hold, so the write
    // can tell from them which blocks must change without reading the device.
    bool fFlashAsBackedUp = false;

    // A signed package: its verified manifest, against which each image is hashed as it
    // streams onto the flash (signed_images.h); fImageRefused once an image did not match.
    bool fSignedPackage = false;
    zolt::package::Manifest signedManifest;
    bool fImageRefused = false;
};

// The context of the run in progress. Calling a driver function with none installed is a
// fault of the caller: the program stops with a message.
RunContext &currentRun();

// Installs a context for its own lifetime (the previous one comes back after it).
class RunScope {
public:
    explicit RunScope(RunContext &context);
    ~RunScope();
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

private:
    RunContext *previous_;
};

}  // namespace updt
