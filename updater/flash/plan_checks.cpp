// The checks of a plan before the flash stage touches anything.
#include "plan_checks.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "driver_message.h"
#include "patch_plan.h"
#include "patch_row.h"
#include "run_context.h"

namespace updt {

namespace {

std::string realPath(const char *path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

// The image of a row to be written: a non-empty regular file that lies in the package.
bool imageIsSound(const char *caller, const PATCHINFO &row)
{
    updt::RunContext &ctx = updt::currentRun();
    char path[sizeof ctx.gszPackageDir + UPDT_FILE_NAME_SIZE + 1];
    if (!packagePath(row.file, path, sizeof path))
        return UPDT_FAIL_IN(false, SLIB_E_BUFSIZE, caller, "image path of [%s] too long", row.file);
    const std::string package = realPath(ctx.gszPackageDir), image = realPath(path);
    if (package.empty() || image.compare(0, package.size() + 1, package + "/") != 0)
        return UPDT_FAIL_IN(false, SLIB_E_PATH, caller, "image [%s] leads out of the package", path);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return UPDT_FAIL_IN(false, SLIB_E_OPEN, caller, "image [%s] is not a regular file", path);
    if (st.st_size == 0) return UPDT_FAIL_IN(false, SLIB_E_PARAM, caller, "image [%s] is empty", path);
    return true;
}

bool hasImage(const PATCHINFO &row)
{
    updt::RunContext &ctx = updt::currentRun();
    char path[sizeof ctx.gszPackageDir + UPDT_FILE_NAME_SIZE + 1];
    struct stat st;
    return packagePath(row.file, path, sizeof path) && lstat(path, &st) == 0;
}

}  // namespace

bool planIsSound(const char *caller, bool fMovedFromBackup)
{
    updt::RunContext &ctx = updt::currentRun();
    // Whatever stands at an image's name must be a usable image (a dangling link too).
    for (int i = 0; i < ctx.gnPartition; ++i) {
        if ((ctx.gPatchInfo[i].fneedupdate || hasImage(ctx.gPatchInfo[i])) && !imageIsSound(caller, ctx.gPatchInfo[i])) return false;
    }
    // The resize the write stage makes, made here on a copy: it must succeed, and what it
    // marks for writing must have something to be written from.
    PATCHINFO table[UPDT_MAX_PARTITIONS];
    memcpy(table, ctx.gPatchInfo, sizeof table);
    if (UPDTIsResizeNeeded(table, ctx.gnPartition) && ErrUPDTAdjustPartitionSize(table, ctx.gnPartition) != 0)
        return UPDT_FAIL_IN(false, SLIB_E_NOSPACE, caller, "the images cannot be laid out on the flash");
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const PATCHINFO &row = table[i];
        if (!row.fneedupdate) continue;
        if (!hasImage(row) && !fMovedFromBackup)
            return UPDT_FAIL_IN(false, SLIB_E_NOFILE, caller, "partition [%s] must move but the package has no [%s]",
                                row.part, row.file);
        if (hasImage(row) && row.datalen > row.size)
            return UPDT_FAIL_IN(false, SLIB_E_NOSPACE, caller, "image [%s] (%u bytes) does not fit [%s] (%u bytes)",
                                row.file, row.datalen, row.part, row.size);
    }
    return true;
}

}  // namespace updt
