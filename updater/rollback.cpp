// Writing the saved partitions back, each at its place and size from before the run.
#include <string>

#include <zolt/mtd.h>

#include "driver_message.h"
#include "execute.h"
#include "fis_entry.h"
#include "flash_write.h"
#include "patch_table.h"
#include "run_state.h"

namespace {

// Name used in the log lines and failure notes of both functions, because the loop runs inside a
// lambda where __func__ would not name UPDTRollBack.
constexpr const char *kFunc = "UPDTRollBack";

// Restores the partition of directory entry `entry` on device from its backup file.
int restorePartition(const updt::FisEntry &entry, const char *device)
{
    // The partition is first resized to the entry's flash base and size, then unlocked and erased,
    // and only then written, so the backup lands exactly where the directory entry places it.
    if (ZOLTMTDModifyPartitionSize(device, entry.flashBase(), entry.size()) != 0)
        return UPDT_FAIL_NOTE(-1, SLIB_E_IO, "%s: ZOLTMTDModifyPartitionSize() fail", kFunc);
    if (ZOLTMTDUnlockPartition(device) != 0) return UPDT_FAIL_NOTE(-1, SLIB_E_UNLOCK, "%s: unlock [%s] fail", kFunc, device);
    UPDT_LOG_AT_IN(kFunc, "ZOLTMTDErasePartition(%s)...", device);
    if (ZOLTMTDErasePartition(device) != 0) return UPDT_FAIL_NOTE(-1, SLIB_E_IO, "%s: ZOLTMTDErasePartition() fail", kFunc);

    const std::string name(entry.name());
    // The backup is looked for as gszPackageDir/UPDT_BACKUP_DIR/UPDT_BACKUP_PREFIX followed by the
    // partition name.
    const std::string backup = std::string(gszPackageDir) + "/" + UPDT_BACKUP_DIR + "/" + UPDT_BACKUP_PREFIX + name;
    // Both paths are quoted so each stays one dd argument whatever it holds; bs=131072 copies in
    // 128 KiB blocks.
    const std::string command =
        "/bin/dd if=" + updt::shellQuote(backup) + " of=" + updt::shellQuote(device) + " bs=131072";
    UPDT_LOG_IN(kFunc, "command=[%s]", command.c_str());
    // UPDTExecute has already logged the failed command, so only the error code is recorded here.
    if (UPDTExecute(command.c_str()) != 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_EXEC);

    // Once the bytes are back, the partition's directory entry is rewritten with its name, base,
    // size and data length.
    const ZOLTFISUPDATE update = updt::fisUpdate(name, entry.flashBase(), entry.size(), entry.dataLength());
    if (ZOLTMTDModifyFISEntry(gszDevMtdPartition, &update) != 0)
        return UPDT_FAIL_NOTE(-1, SLIB_E_IO, "%s: ZOLTMTDModifyFISEntry() fail", kFunc);
    return 0;
}

}  // namespace

extern "C" int UPDTRollBack(const ZOLTFISENTRY *pDir, int n)
{
    // A null table or a count of zero or less is refused before any partition is touched.
    if (!pDir || n <= 0) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    return ZOLT_C_BOUNDARY(-1, [&] {
        for (int i = 0; i < gnPartition; ++i) {
            const PATCHINFO &row = gPatchInfo[i];
            // Rows whose fneedupdate is zero are skipped with a note.
            if (!row.fneedupdate) {
                UPDT_NOTE("%s: skip recoverying [%s]", kFunc, row.part);
                continue;
            }
            int idx = GetIdxByName(row.part, pDir, n);
            if (idx < 0) return UPDT_FAIL_IN(-1, SLIB_E_NOTFOUND, kFunc, "get idx of partition %d [%s] fail", i, row.part);
            const char *device = SzUPDTGetDeviceByName(row.part);
            if (!device) return UPDT_FAIL_IN(-1, SLIB_E_NOTFOUND, kFunc, "fail to get device path");
            // The first failure ends the loop: partitions restored before it stay restored, and
            // later ones are left as they are.
            if (restorePartition(updt::FisEntry(pDir, idx), device) != 0) return -1;
        }
        return 0;
    });
}
