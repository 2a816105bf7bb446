/* The flash stage of a device whose flash is one device of 16 KiB units with its own
   partition table ("/dev/mtd0"), instead of the boot loader's directory. */
#ifndef UPDT_MSYS_UPDATE_H
#define UPDT_MSYS_UPDATE_H

#include <stdint.h>

#include <zolt/mtd.h>
#include <zolt/types.h>

/* The synthesised directory: one 256-byte entry per partition of the kernel's table. */
#define UPDT_MSYS_DIR_SIZE (ZOLT_MSYS_PARTS * ZOLT_FIS_ENTRY_SIZE)

ZOLT_BEGIN_DECLS

/* The whole flash and configuration stage on such a device: plan, backup (not with
   gfGroupUpdate), write, UPDTUpdateConfig (not with gfGroupUpdate), roll-back on a
   failed write or configuration, then "hda1.tgz" moved to the volume and the backup
   removed. Writes the 'P', 'C' and 'R' progress lines and leaves the last phase letter
   in *pPhase. Returns the run's result: 0, 15 (backup), 17 (configuration, rolled
   back), 18 (partition table unreadable), 19 (plan; also a junior layout, which this
   flash cannot have) or 20 (write, rolled back). */
int UPDTMSysUpdate(char *pPhase);

/* Reads the kernel's partition table from "/dev/mtd0" and builds the eight directory
   entries of pDir (UPDT_MSYS_DIR_SIZE bytes, zeroed first): names from the patch table
   rows, flash bases one after the other from 0. Returns 8, or -1 (logged). */
ZOLT_NODISCARD int UPDTMSysGetPartitionInfo(ZOLTFISENTRY *pDir);

/* Fills the patch table rows from directory entry i for row i and sets gEraseBlockSize
   to 16384. Returns 0, or -1 (logged) for missing arguments, fewer entries than rows or
   images that need more than 967 units. */
ZOLT_NODISCARD int UPDTMSysInitPatchInfo(const ZOLTFISENTRY *pDir, int n);

/* Formats "/dev/mtd0" into 967 units and partitions it with the eight unit counts of
   pUnits (host order). Returns 0, or -1 (logged) when n is not 8 or a request fails. */
ZOLT_NODISCARD int UPDTMSysFormat(const uint32_t *pUnits, int n);

/* Writes the planned partitions with dd; when a row is short, resizes the plan,
   repartitions the device (setting *pfRepartitioned) and then rewrites every partition,
   from its image or, without one, from its backup. Returns 0 or -1 (logged). */
ZOLT_NODISCARD int UPDTMSysDoPatch(const ZOLTFISENTRY *pDir, int n, int *pfRepartitioned);

/* Restores the old partition table when fRepartitioned, then writes every partition back
   from its backup. Returns 0 or -1 (logged) at the first failure. */
ZOLT_NODISCARD int UPDTMSysRollBack(const ZOLTFISENTRY *pDir, int n, int fRepartitioned);

ZOLT_END_DECLS

#endif
