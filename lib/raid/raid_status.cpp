// The array status from the md driver's information and the member states.
#include <zolt/raid.h>

#include "common/fail.h"

namespace {

// Members an array of this md level can lose and still serve its data.
int toleratedMissing(const mdu_array_info_t &info)
{
    switch (info.level) {
    case 1: return info.raid_disks - 1;
    case 5: return 1;
    case 6: return 2;
    default: return 0;
    }
}

}  // namespace

extern "C" int SLIBRaidDecideStatus(const mdu_array_info_t *pMdInfo, const SLIB_RAID_DISK *pList, int *pStatus)
{
    if (!pMdInfo || !pStatus) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    int members = 0, inSync = 0, inError = 0;
    for (const SLIB_RAID_DISK *disk = pList; disk; disk = disk->pNext) {
        ++members;
        if (disk->iStatus == SLIB_RAID_DISK_IN_SYNC) ++inSync;
        if (disk->iStatus == SLIB_RAID_DISK_ERROR) ++inError;
    }
    const int missing = pMdInfo->raid_disks - inSync;
    if (members == 0 || inError > 0) {
        *pStatus = SLIB_RAID_STATUS_CRASHED;
    } else if (missing <= 0) {
        *pStatus = SLIB_RAID_STATUS_NORMAL;
    } else {
        *pStatus = toleratedMissing(*pMdInfo) >= missing ? SLIB_RAID_STATUS_DEGRADED : SLIB_RAID_STATUS_CRASHED;
    }
    return 0;
}
