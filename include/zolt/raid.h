/* Software RAID and hardware facts: whether the device supports RAID, the state and size
 * of an md array with its member disks, and whether the device is a junior model. */
#ifndef ZOLT_RAID_H
#define ZOLT_RAID_H

#include <linux/raid/md_u.h>

#include <zolt/types.h>

#define SLIB_RAID_PATH_MAX 128

/* Level codes */
#define SLIB_RAID_LEVEL_RAID0 1
#define SLIB_RAID_LEVEL_RAID1 2
#define SLIB_RAID_LEVEL_RAID5 3
#define SLIB_RAID_LEVEL_RAID6 4
#define SLIB_RAID_LEVEL_LINEAR 5

/* Array status */
#define SLIB_RAID_STATUS_NORMAL 1
#define SLIB_RAID_STATUS_DEGRADED 2
#define SLIB_RAID_STATUS_CRASHED 3

/* Member disk status */
#define SLIB_RAID_DISK_IN_SYNC 0
#define SLIB_RAID_DISK_FAULTY 1
#define SLIB_RAID_DISK_ERROR 2
#define SLIB_RAID_DISK_SPARE 3            /* a spare with a slot */
#define SLIB_RAID_DISK_SPARE_UNASSIGNED 4 /* a spare whose slot is "none" */

/* One member disk; each node is its own malloc block. */
typedef struct _tag_SLIB_RAID_DISK {
    char szPath[SLIB_RAID_PATH_MAX];   /* "/dev/" and the member's name */
    int iStatus;                       /* SLIB_RAID_DISK_* */
    struct _tag_SLIB_RAID_DISK *pNext;
} SLIB_RAID_DISK;

/* One md array; allocated zeroed, released with SLIBRaidInfoFree. */
typedef struct _tag_SLIB_RAID_INFO {
    int iMdNum;                          /* the number after "/dev/md" */
    int iSysDiskIndex;                   /* letter index of the first member "/dev/hdXY", else -1 */
    char szPath[SLIB_RAID_PATH_MAX];     /* the array's device path */
    int iLevel;                          /* SLIB_RAID_LEVEL_*, 0 for a level not supported */
    int iStatus;                         /* SLIB_RAID_STATUS_* */
    unsigned char abRebuildProgress[16]; /* left zero */
    uint64_t ullSize;                    /* bytes, from the block device */
    int64_t llArraySize;                 /* bytes, the md driver's array size */
    int nMember;                         /* members the array is built for */
    SLIB_RAID_DISK *pDiskList;           /* first member node */
} SLIB_RAID_INFO;

ZOLT_BEGIN_DECLS

/* 1 when "supportraid" in "/etc.defaults/zoltinfo.conf" (the value "/bin/get_key_value"
 * prints, read in process) begins with "yes" in any letter case; 0 otherwise, also when the
 * file or the key cannot be read. The error code is left as it was. */
ZOLT_API int SLIBConfSupportRaid(void);

/* Describes the md array at szPath ("/dev/md" and a number). 1 with a new record in *ppInfo
 * (the caller releases it with SLIBRaidInfoFree); 0 when the array is not running
 * (SLIB_E_NOENT, *ppInfo untouched); -1 on failure, with SLIB_E_PARAM (missing argument),
 * SLIB_E_RAIDPATH (not an md path), SLIB_E_NOMEM, SLIB_E_OPEN, SLIB_E_SYSCALL (a request
 * failed) or the code of the member list or status decision. Logs at debug priority. */
ZOLT_API ZOLT_NODISCARD int SLIBRaidInfoGet(const char *szPath, SLIB_RAID_INFO **ppInfo);

/* Releases the record and every node of its disk list; null does nothing. */
ZOLT_API void SLIBRaidInfoFree(SLIB_RAID_INFO *pInfo);

/* Lists the members of the md array at szPath from "/sys/block/md%d/md/dev-*": 0 with the
 * list in *ppList (null when there is no member; nodes in reverse name order; the caller
 * releases it with SLIBRaidDiskListFree); -1 on failure with SLIB_E_PARAM,
 * SLIB_E_RAIDPATH, SLIB_E_NOMEM, SLIB_E_SYSCALL (the name expansion failed), SLIB_E_PATH,
 * SLIB_E_OPEN or SLIB_E_READ (a member's state or slot file), *ppList untouched. */
ZOLT_API ZOLT_NODISCARD int SLIBRaidDiskListGet(const char *szPath, SLIB_RAID_DISK **ppList);

/* Releases every node of a member list; null does nothing. */
ZOLT_API void SLIBRaidDiskListFree(SLIB_RAID_DISK *pList);

/* Decides the array status (SLIB_RAID_STATUS_*) from the md driver's information and the
 * member list (null for none) into *pStatus: 0, or -1 with SLIB_E_PARAM when pMdInfo or
 * pStatus is missing. */
ZOLT_API ZOLT_NODISCARD int SLIBRaidDecideStatus(const mdu_array_info_t *pMdInfo, const SLIB_RAID_DISK *pList,
                                                 int *pStatus);

ZOLT_END_DECLS

#endif
