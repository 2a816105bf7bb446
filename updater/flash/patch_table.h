/* The flash partition tables and the patch table: which partitions a device has, which
   package file belongs to each, which MTD device reaches it, and the plan for each. */
#ifndef UPDT_PATCH_TABLE_H
#define UPDT_PATCH_TABLE_H

#include <stdint.h>

#include <zolt/mtd.h>
#include <zolt/types.h>

#define UPDT_MAX_PARTITIONS 8
#define UPDT_STANDARD_PARTITIONS 8
#define UPDT_JUNIOR_PARTITIONS 6
#define UPDT_PART_NAME_SIZE 16
#define UPDT_FILE_NAME_SIZE 32

/* One row of the patch plan. */
typedef struct {
    char part[UPDT_PART_NAME_SIZE]; /* partition name */
    char file[UPDT_FILE_NAME_SIZE]; /* image file, relative to the package directory */
    uint32_t start;                 /* flash base address of the partition */
    uint32_t datalen;               /* bytes of image data to write */
    uint32_t size;                  /* partition size in bytes */
    int32_t balance;                /* erase blocks of the partition minus blocks needed */
    int32_t nmoved;                 /* erase blocks gained (+) or given away (-) by the resize */
    uint32_t fneedupdate;           /* 1 when the partition is to be written */
} PATCHINFO;

/* One row of a device table: partition name and the MTD device that reaches it. An empty
   name closes the table. */
typedef struct {
    char part[UPDT_PART_NAME_SIZE];
    char dev[UPDT_PART_NAME_SIZE];
} UPDTDEVICE;

ZOLT_BEGIN_DECLS

/* Templates of the two layouts (rows in processing order; the device tables end with an
   empty row). */
extern const PATCHINFO gPatchInfoStandard[UPDT_STANDARD_PARTITIONS];
extern const PATCHINFO gPatchInfoJunior[UPDT_JUNIOR_PARTITIONS];
extern const UPDTDEVICE gDeviceStandard[UPDT_STANDARD_PARTITIONS + 1];
extern const UPDTDEVICE gDeviceJunior[UPDT_JUNIOR_PARTITIONS + 1];

/* The working tables (gPatchInfo, gDevice, gnPartition) and gEraseBlockSize are fields of
   the run's context (run_context.h). */

/* Chooses the layout of the run: copies the junior (fJunior 1) or standard templates into
   the working tables, sets gnPartition, gfJunior and gszDevMtdPartition ("/dev/mtd5" or
   "/dev/mtd7") and logs which layout it is. Cannot fail. */
void UPDTSelectLayout(int fJunior);

/* The device path of the first device table row named szPart (ignoring case), pointing
   into the working device table; null when szPart is null or unknown (logged, code
   SLIB_E_PARAM or SLIB_E_NOTFOUND). */
ZOLT_NODISCARD const char *SzUPDTGetDeviceByName(const char *szPart);

/* The index of the first of the n directory entries named szPart (ignoring case);
   -1 when absent or when an argument is missing (logged, code SLIB_E_NOTFOUND or
   SLIB_E_PARAM). */
ZOLT_NODISCARD int GetIdxByName(const char *szPart, const ZOLTFISENTRY *pDir, int n);

/* 1 for the partitions that never move nor give blocks ("zoltcfg", "vendor",
   "RedBoot Config", "FIS Directory", ignoring case), 0 otherwise (null included). */
int UPDTIsFixedPartition(const char *szPart);

ZOLT_END_DECLS

#endif
