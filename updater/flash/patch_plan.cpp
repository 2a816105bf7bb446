// The patch plan: every partition of the layout matched with its directory entry and its
// image, and the check that all images together fit the flash.
#include <mtd/mtd-user.h>
#include <strings.h>

#include <zolt/mtd.h>

#include "directory_check.h"
#include "driver_message.h"
#include "patch_plan.h"
#include "patch_row.h"
#include "plan_checks.h"
#include "run_context.h"

namespace {

// The bytes from the flash base of "zImage" to the end of "FIS Directory"; 0 when the
// directory does not give a sensible span.
uint32_t flashSpan(const void *dir, int n)
{
    uint32_t addrFis = 0, sizeFis = 0, addrFirst = 0;
    for (int i = 0; i < n; ++i) {
        updt::FisEntry entry(dir, i);
        std::string_view name = entry.name();
        if (updt::sameName(name, updt::kDirectoryName)) {
            addrFis = entry.flashBase();
            sizeFis = entry.size();
        } else if (updt::sameName(name, "zImage")) {
            addrFirst = entry.flashBase();
        }
    }
    if (addrFirst < addrFis && sizeFis != 0) return addrFis - addrFirst + sizeFis;
    ::zolt::logf(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", "UPDTInitPatchInfo",
                 __LINE__, static_cast<unsigned long>(addrFis), static_cast<unsigned long>(addrFirst),
                 static_cast<unsigned long>(sizeFis));
    return 0;
}

}  // namespace

extern "C" int UPDTInitPatchInfo(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    const char *fisDevice = SzUPDTGetDeviceByName("FIS Directory");
    if (!fisDevice) return UPDT_FAIL(-1, SLIB_E_NOTFOUND, "fail to get device info");
    struct mtd_info_user info;
    if (ZOLTMTDGetDeviceInfo(fisDevice, &info, sizeof info) != 0)
        return UPDT_FAIL(-1, SLIB_E_IO, "fail to get device info");
    ctx.gEraseBlockSize = info.erasesize;
    if (ctx.gEraseBlockSize == 0) return UPDT_FAIL(-1, SLIB_E_IO, "gEraseBlockSize == 0");

    uint32_t flashSize = flashSpan(pDir, n);
    if (flashSize == 0) return UPDT_FAIL(-1, SLIB_E_IO, "flashsize == 0");
    // A directory whose entries overlap or leave the flash (an interrupted update, a damaged
    // block) is no ground to move partitions on.
    if (!updt::directoryIsSound(__func__, pDir, n, ctx.gEraseBlockSize)) return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    UPDT_NOTE("flashsize = 0x%08X, eraseblock = 0x%08X", flashSize, ctx.gEraseBlockSize);

    uint64_t total = 0;
    for (int i = 0; i < ctx.gnPartition; ++i) {
        PATCHINFO &row = ctx.gPatchInfo[i];
        int idx = GetIdxByName(row.part, pDir, n);
        if (idx < 0) return UPDT_FAIL(-1, SLIB_E_NOTFOUND, "get idx of partition %d [%s] fail", i, row.part);
        total += updt::planRow(row, updt::FisEntry(pDir, idx), ctx.gEraseBlockSize, "UPDTInitPatchInfo", "part");
    }
    if (total > flashSize / ctx.gEraseBlockSize)
        return UPDT_FAIL(-1, SLIB_E_NOSPACE, "the binary size exceeds flash size limit(total = %d)",
                         static_cast<int>(total));
    return updt::planIsSound(__func__, false) ? 0 : -1;
}
