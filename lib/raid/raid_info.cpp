// The state and size of an md array, from the md driver and its member directories.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <zolt/raid.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"
#include "raid/md_path.h"

namespace {

// Frees the partly filled info, its disk list included, on every failure return; cleared once the
// caller takes it.
struct InfoOwner {
    SLIB_RAID_INFO *info;
    ~InfoOwner() { SLIBRaidInfoFree(info); }
};

// Maps the md level to the library code, -1 being linear; an unsupported level logs and gives 0.
int levelCode(int mdLevel)
{
    switch (mdLevel) {
    case 0: return SLIB_RAID_LEVEL_RAID0;
    case 1: return SLIB_RAID_LEVEL_RAID1;
    case 5: return SLIB_RAID_LEVEL_RAID5;
    case 6: return SLIB_RAID_LEVEL_RAID6;
    case -1: return SLIB_RAID_LEVEL_LINEAR;
    default:
        ZOLT_LOG_DEBUG("Not supported RAID level: %d", mdLevel);
        return 0;
    }
}

// Letter index of the first member when it is an old-style IDE disk partition
// ("/dev/hd", the disk letter and one more character); -1 otherwise.
int systemDiskIndex(const SLIB_RAID_DISK *first)
{
    // first is the head of the disk list, which diskListGet builds in reverse glob order.
    static constexpr char prefix[] = "/dev/hd";
    if (!first || strncmp(first->szPath, prefix, sizeof prefix - 1) != 0) return -1;
    const char *rest = first->szPath + sizeof prefix - 1;
    // "/dev/hda1" gives 0 and "/dev/hdc2" gives 2; "/dev/hda" and "/dev/hda12" give -1.
    if (strlen(rest) != 2 || rest[0] < 'a' || rest[0] > 'z') return -1;
    return rest[0] - 'a';
}

int raidInfoGet(const char *path, int mdNumber, SLIB_RAID_INFO **ppInfo)
{
    // calloc zeroes the fields this function does not set.
    InfoOwner owner{static_cast<SLIB_RAID_INFO *>(calloc(1, sizeof(SLIB_RAID_INFO)))};
    SLIB_RAID_INFO *info = owner.info;
    if (!info) {
        ZOLT_LOG_DEBUG("Failed to calloc, errno=%m");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    }
    info->iMdNum = mdNumber;
    snprintf(info->szPath, sizeof info->szPath, "%s", path);

    zolt::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        ZOLT_LOG_DEBUG("Failed to open %s, errno=%m", path);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    mdu_array_info_t md{};
    if (ioctl(fd.get(), GET_ARRAY_INFO, &md) != 0) {
        // An array the driver reports as ENODEV gives 0 with SLIB_E_NOENT recorded, *ppInfo
        // unwritten and info freed.
        if (errno == ENODEV) return ZOLT_FAIL_QUIET(0, SLIB_E_NOENT);
        ZOLT_LOG_DEBUG("Failed to ioctl for raid status, errno=0X%X", errno);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_SYSCALL);
    }
    info->iLevel = levelCode(md.level);
    // md.size is counted in 1024-byte units; widening first keeps 4194304 * 1024 = 4294967296 from
    // overflowing int.
    info->llArraySize = static_cast<int64_t>(md.size) * 1024;
    info->nMember = md.raid_disks;

    uint64_t bytes = 0;
    // The block device's own byte size, stored apart from llArraySize.
    if (ioctl(fd.get(), BLKGETSIZE64, &bytes) != 0) {
        ZOLT_LOG_DEBUG("Failed to ioctl for raid size, errno=0X%X", errno);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_SYSCALL);
    }
    info->ullSize = bytes;

    // The list hangs on info before any later step can fail, so the owner frees it with info.
    if (SLIBRaidDiskListGet(path, &info->pDiskList) != 0) {
        ZOLT_LOG_DEBUG("Failed to get disk list for /dev/md%d, errno=0X%X", mdNumber, SLIBErrorGet());
        return -1;
    }
    info->iSysDiskIndex = systemDiskIndex(info->pDiskList);
    // The status needs both the driver's information and each member's state.
    if (SLIBRaidDecideStatus(&md, info->pDiskList, &info->iStatus) != 0) {
        ZOLT_LOG_DEBUG("Failed to decide raid status for /dev/md%d, errno=0X%X", mdNumber, SLIBErrorGet());
        return -1;
    }
    *ppInfo = owner.info;
    owner.info = nullptr;
    return 1;
}

}  // namespace

// Returns 1 with *ppInfo set, 0 for an array the driver reports as absent, -1 on failure.
extern "C" int SLIBRaidInfoGet(const char *szPath, SLIB_RAID_INFO **ppInfo)
{
    if (!szPath || !ppInfo) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::optional<int> mdNumber = zolt::raid::mdNumberOf(szPath);
        if (!mdNumber) {
            ZOLT_LOG_DEBUG("invalide path %s, errno=%m", szPath);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_RAIDPATH);
        }
        return raidInfoGet(szPath, *mdNumber, ppInfo);
    });
}

// A null info does nothing.
extern "C" void SLIBRaidInfoFree(SLIB_RAID_INFO *pInfo)
{
    if (!pInfo) return;
    SLIBRaidDiskListFree(pInfo->pDiskList);
    free(pInfo);
}
