// Saving every flash partition into the package's backup directory. Each copy is read
// back against its partition before the next one is made: the backup is the last copy
// of the old firmware, so a copy that does not match is made again, three times at most.
// The disk writes each copy out while the next partitions are read; every copy is synced
// before the backup counts as made.
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <zolt/mtd.h>

#include "common/directory_sync.h"

#include "common/remove_tree.h"
#include "common/unique_fd.h"
#include "driver_message.h"
#include "file_ops.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_write.h"
#include "patch_table.h"
#include "progress.h"
#include "run_context.h"

namespace {

constexpr const char *kFunc = "UPDTBackupOldPartition";
// One erase block of the largest parts the devices use: a partition goes through in a few
// reads and writes.
constexpr size_t kCopyChunk = 128 * 1024;

// A proven copy, open until its sync.
struct SavedCopy {
    std::string file;
    zolt::UniqueFd fd;
};

// Copies the size bytes of device into a new file (a link planted at its name is not
// followed), left open in out, and starts writing it out to the disk. false (logged) when
// a step fails; a device shorter than size gives a short file, which the caller's size
// check refuses.
bool copyDevice(const char *device, const std::string &file, uint32_t size, zolt::UniqueFd &out)
{
    zolt::UniqueFd in(open(device, O_RDONLY | O_CLOEXEC));
    if (!in) return UPDT_FAIL_IN(false, SLIB_E_OPEN, kFunc, "open [%s] error: (%d) %s.", device, errno, strerror(errno));
    out.reset(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out)
        return UPDT_FAIL_IN(false, SLIB_E_OPEN, kFunc, "open [%s] error: (%d) %s.", file.c_str(), errno, strerror(errno));
    if (updt::copyBytes(in.get(), out.get(), size, kCopyChunk) < 0)
        return UPDT_FAIL_IN(false, SLIB_E_READ, kFunc, "copy [%s] to [%s] error: (%d) %s.", device, file.c_str(), errno,
                            strerror(errno));
    // The disk writes the copy while the partitions are read on; the syncs at the end then
    // only wait for what is left.
    (void)sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// One copy of device into file and its proof: the file holds the whole partition, byte
// for byte as the device reads a second time. The proven copy is left open in copy.
bool saveAttempt(const char *device, const std::string &file, zolt::UniqueFd &copy)
{
    struct mtd_info_user info;
    if (ZOLTMTDGetDeviceInfo(device, &info, sizeof info) != 0) return false;
    UPDT_LOG_IN(kFunc, "save [%s] to [%s]", device, file.c_str());
    if (!copyDevice(device, file, info.size, copy)) return false;
    if (updt::regularFileSize(file) != static_cast<int64_t>(info.size))
        return UPDT_FAIL_IN(false, SLIB_E_READ, kFunc, "backup [%s] is not %u bytes long", file.c_str(), info.size);
    return updt::deviceHolds(kFunc, device, file, info.size);
}

// Syncs every proven copy and then the directory dir that names them: all on disk before
// the flash may be erased, so that a power cut cannot take a copy or its name with it.
// false (logged) at the first that cannot be synced.
bool syncCopies(const std::string &dir, const std::vector<SavedCopy> &copies)
{
    for (const SavedCopy &copy : copies) {
        if (fsync(copy.fd.get()) != 0)
            return UPDT_FAIL_IN(false, SLIB_E_WRITE, kFunc, "cannot sync backup [%s], errno = %d", copy.file.c_str(), errno);
    }
    if (!zolt::syncDirectory(dir.c_str()))
        return UPDT_FAIL_IN(false, SLIB_E_WRITE, kFunc, "cannot sync backup directory [%s], errno = %d", dir.c_str(), errno);
    return true;
}

}  // namespace

extern "C" int UPDTBackupOldPartition(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::string dir = std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR;
        // A backup left by an earlier run goes (links in it removed, never followed);
        // only the new directory's making counts.
        ctx.fFlashAsBackedUp = false;
        UPDT_NOTE("new backup directory [%s]", dir.c_str());
        (void)zolt::removeTree(dir);
        if (!updt::makeDirectory(dir))
            return UPDT_FAIL_IN(-1, SLIB_E_MKDIR, kFunc, "cannot make [%s]: (%d) %s", dir.c_str(), errno, strerror(errno));

        std::vector<SavedCopy> copies;
        copies.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const std::string name(updt::FisEntry(pDir, i).name());
            const char *device = SzUPDTGetDeviceByName(name.c_str());
            if (!device)
                return UPDT_FAIL_IN(-1, SLIB_E_NOTFOUND, kFunc, "fail to get device path");
            const std::string file = dir + "/" + UPDT_BACKUP_PREFIX + name;
            SavedCopy &copy = copies.emplace_back(SavedCopy{file, {}});
            bool saved = false;
            for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS && !saved; ++attempt)
                saved = saveAttempt(device, file, copy.fd);
            if (!saved)
                return UPDT_FAIL_IN(-1, SLIB_E_IO, kFunc, "cannot make a proven copy of [%s] in %d attempts",
                                    device, UPDT_WRITE_ATTEMPTS);
            UPDTUpdateProgress('P', 30 + 5 * i);
        }
        if (!syncCopies(dir, copies)) return -1;
        ctx.fFlashAsBackedUp = true;
        return 0;
    });
}
