// The single-device flash's own partition table: reading it as a directory, planning from
// it, and formatting and partitioning the device anew.
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <errno.h>

#include "common/unique_fd.h"
#include "driver_message.h"
#include "fis_entry.h"
#include "msys_update.h"
#include "patch_plan.h"
#include "patch_row.h"
#include "plan_checks.h"
#include "run_context.h"

namespace {

// The one device that is both read for its table and formatted and partitioned anew.
constexpr const char *kDevice = "/dev/mtd0";

}  // namespace

extern "C" int UPDTMSysGetPartitionInfo(ZOLTFISENTRY *pDir)
{
    if (!pDir) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error");
    // Bytes that putFisEntry does not set stay zero.
    memset(pDir, 0, UPDT_MSYS_DIR_SIZE);
    // Two big-endian words per partition: the size at 2i and a second value at 2i+1, which is
    // passed on to the entry.
    uint32_t table[2 * ZOLT_MSYS_PARTS] = {};
    zolt::UniqueFd fd(open(kDevice, O_RDWR | O_CLOEXEC));
    if (!fd) return UPDT_FAIL(-1, SLIB_E_OPEN, "fail to open /dev/mtd0, errno = %d", errno);
    if (ioctl(fd.get(), ZOLT_MTD_READ_TABLE, table) != 0)
        return UPDT_FAIL(-1, SLIB_E_IO, "fail to get partition information, errno = %d", errno);
    uint32_t flashBase = 0;
    // Bases are cumulative: sizes 0x10000 then 0x20000 give bases 0, 0x10000 and 0x30000.
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) {
        uint32_t size = ZOLTBE32(table[2 * i]);
        updt::putFisEntry(&pDir[i], gPatchInfoStandard[i].part, flashBase, size, ZOLTBE32(table[2 * i + 1]));
        flashBase += size;
    }
    return ZOLT_MSYS_PARTS;
}

extern "C" int UPDTMSysInitPatchInfo(const ZOLTFISENTRY *pDir, int n)
{
    updt::RunContext &ctx = updt::currentRun();
    // n must cover every row of the plan.
    if (!pDir || n <= 0 || n < ctx.gnPartition) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error ");
    // Set before planning because each planRow call is given it.
    ctx.gEraseBlockSize = ZOLT_MSYS_UNIT_SIZE;
    UPDT_NOTE("Available flash units = %d blocks, eraseblock = %d bytes", ZOLT_MSYS_UNITS, ZOLT_MSYS_UNIT_SIZE);
    uint64_t total = 0;
    for (int i = 0; i < ctx.gnPartition; ++i)
        total += updt::planRow(ctx.gPatchInfo[i], updt::FisEntry(pDir, i), ctx.gEraseBlockSize, __func__, "partition");
    // The sum of planRow's values is checked against the unit count; a total exactly equal to
    // ZOLT_MSYS_UNITS passes.
    if (total > ZOLT_MSYS_UNITS)
        return UPDT_FAIL(-1, SLIB_E_NOSPACE, "the binary size exceeds flash size limit(total = %d blocks)",
                         static_cast<int>(total));
    return updt::planIsSound(__func__, true) ? 0 : -1;
}

extern "C" int UPDTMSysFormat(const uint32_t *pUnits, int n)
{
    if (!pUnits || n != ZOLT_MSYS_PARTS) return UPDT_FAIL(-1, SLIB_E_PARAM, "parameter error");
    zolt::UniqueFd fd(open(kDevice, O_RDWR | O_CLOEXEC));
    if (!fd) return UPDT_FAIL(-1, SLIB_E_OPEN, "failed to open /dev/mtd0, errno = %d", errno);
    // The device is formatted with the whole unit count first and only then partitioned.
    if (ioctl(fd.get(), ZOLT_MTD_FORMAT, static_cast<unsigned long>(ZOLT_MSYS_UNITS)) != 0)
        return UPDT_FAIL(-1, SLIB_E_IO, "failed to format, errno = %d", errno);
    uint32_t units[ZOLT_MSYS_PARTS];
    // Each count is converted with ZOLTBE32 before the partition request.
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) units[i] = ZOLTBE32(pUnits[i]);
    // When this request fails, the format above has already changed the device.
    if (ioctl(fd.get(), ZOLT_MTD_PARTITION, units) != 0)
        return UPDT_FAIL(-1, SLIB_E_IO, "failed to partition, errno = %d", errno);
    return 0;
}
