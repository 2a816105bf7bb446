// The results of an update run: the program's exit status and, negated, its last progress
// value. Each has the status key beside it whose text the administration front end shows.
#pragma once

extern "C" {

// Number of result codes (0 to 24).
#define UPDT_RESULT_COUNT 25

// The status key of a result code ("upgrade_success", "error_version", ...); null for a
// code outside 0 to 24.
const char *SzUPDTStatusKey(int result);

}  // extern "C"

namespace updt {

enum Result : int {
    kResultOk = 0,                // the update is done
    kResultOpenStartDir = 1,      // the start directory cannot be opened
    kResultReturnStartDir = 2,    // returning to the start directory failed (overrides any other)
    kResultPackageDir = 3,        // the package directory cannot be entered
    kResultBootMedia = 4,         // (the front end's; no run of this updater ends so)
    kResultBootMediaOther = 5,    // (the front end's; no run of this updater ends so)
    kResultReadVersion = 6,       // the device's version cannot be read
    kResultReadPackageVersion = 7,// the package's version file is unusable
    kResultReadModel = 8,         // the device's model cannot be read
    kResultReadPackageModel = 9,  // the package's model cannot be read
    kResultVersion = 10,          // the package is not newer than the device
    kResultOtherRun = 11,         // another updater holds the update lock, or the lock is unsafe
    kResultCompany = 12,          // device and package models differ
    kResultPatch = 13,            // a major version below 2
    kResultFlashNotRestored = 14, // the flash was proven neither new nor restored: the backup stays
    kResultBackup = 15,           // saving the flash partitions failed
    kResultNoSpace = 16,          // the system volume is too small or unreadable; no memory for the directory
    kResultConfig = 17,           // the configuration migration failed (rolled back)
    kResultPartitionInfo = 18,    // the partition directory cannot be read
    kResultPlan = 19,             // the patch plan cannot be built
    kResultWrite = 20,            // the write failed or was stopped (rolled back), or the directory repair failed
    kResultMigration = 21,        // the FTP port range or the database upgrade failed
    kResultDefaultFs = 22,        // the "defaultfs" key cannot be stored
    kResultDriverBuffer = 23,     // the kernel refused the flash driver buffer
    kResultReboot = 24,           // the device must be rebooted first
};

// The status key of each result, in the order of the codes.
inline constexpr const char *kStatusKeys[UPDT_RESULT_COUNT] = {
    "upgrade_success",      // 0
    "error_dirop",          // 1
    "error_dirop",          // 2
    "error_dirop",          // 3
    "error_bootmediaop",    // 4
    "error_bootmediaop",    // 5
    "error_read_ver",       // 6
    "error_read_patch_ver", // 7
    "error_read_mod",       // 8
    "error_read_patch_mod", // 9
    "error_version",        // 10
    "error_model",          // 11
    "error_company",        // 12
    "error_patch",          // 13
    "error_update_unknown", // 14
    "error_update_unknown", // 15
    "error_update_unknown", // 16
    "error_update_unknown", // 17
    "error_update_unknown", // 18
    "error_update_unknown", // 19
    "error_update_unknown", // 20
    "error_update_unknown", // 21
    "error_update_unknown", // 22
    "error_memory",         // 23
    "error_reboot",         // 24
};
static_assert(kResultReboot + 1 == UPDT_RESULT_COUNT);

}  // namespace updt
