// Saving every flash partition into the package's backup directory. Each copy is read
// back against its partition before the next one is made: the backup is the last copy
// of the old firmware, so a copy that does not match is made again, three times at most.
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <zolt/mtd.h>

#include "common/unique_fd.h"
#include "driver_message.h"
#include "execute.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_write.h"
#include "patch_table.h"
#include "progress.h"
#include "run_context.h"

namespace {

constexpr const char *kFunc = "UPDTBackupOldPartition";

// One copy of device into file, and its proof: the file holds the whole partition.
bool saveAttempt(const char *device, const std::string &file)
{
    struct mtd_info_user info;
    if (ZOLTMTDGetDeviceInfo(device, &info, sizeof info) != 0) return false;
    updt::Command copy("/bin/dd");
    copy.arg("if=", device).arg("of=", file).arg("bs=16384");
    UPDT_LOG_IN(kFunc, "command=[%s]", copy.text().c_str());
    if (copy.run() != 0) return false;
    if (updt::regularFileSize(file) != static_cast<int64_t>(info.size))
        return UPDT_FAIL_IN(false, SLIB_E_READ, kFunc, "backup [%s] is not %u bytes long", file.c_str(), info.size);
    // On disk before the flash may be erased: a power cut must not take the copy with it.
    zolt::UniqueFd saved(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!saved || fsync(saved.get()) != 0)
        return UPDT_FAIL_IN(false, SLIB_E_WRITE, kFunc, "cannot sync backup [%s], errno = %d", file.c_str(), errno);
    return updt::deviceHolds(kFunc, device, file, info.size);
}

}  // namespace

extern "C" int UPDTBackupOldPartition(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::string dir = std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR;
        // A backup left by an earlier run goes; only the new directory's making counts.
        updt::Command remove("/bin/rm");
        remove.arg("-rf").arg("", dir);
        updt::Command make("/bin/mkdir");
        make.arg("-p").arg("", dir);
        UPDT_NOTE("szCmd=[%s; %s]", remove.text().c_str(), make.text().c_str());
        (void)remove.run();
        if (make.run() != 0) return -1;

        for (int i = 0; i < n; ++i) {
            const std::string name(updt::FisEntry(pDir, i).name());
            const char *device = SzUPDTGetDeviceByName(name.c_str());
            if (!device)
                return UPDT_FAIL_IN(-1, SLIB_E_NOTFOUND, kFunc, "fail to get device path");
            const std::string file = dir + "/" + UPDT_BACKUP_PREFIX + name;
            bool saved = false;
            for (int attempt = 0; attempt < UPDT_WRITE_ATTEMPTS && !saved; ++attempt) saved = saveAttempt(device, file);
            if (!saved)
                return UPDT_FAIL_IN(-1, SLIB_E_IO, kFunc, "cannot make a proven copy of [%s] in %d attempts",
                                    device, UPDT_WRITE_ATTEMPTS);
            UPDTUpdateProgress('P', 30 + 5 * i);
        }
        return 0;
    });
}
