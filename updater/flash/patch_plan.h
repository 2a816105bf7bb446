/* The patch plan: each partition's place, size, image length and spare or missing erase
   blocks, and the resize that moves erase blocks to the partitions that are short. */
#ifndef UPDT_PATCH_PLAN_H
#define UPDT_PATCH_PLAN_H

#include <zolt/types.h>

#include "patch_table.h"

ZOLT_BEGIN_DECLS

/* Fills the gnPartition rows of gPatchInfo from the n directory entries and the
   images in gszPackageDir, and sets gEraseBlockSize from the "FIS Directory" device.
   Returns 0, or -1 (logged) for missing arguments, an unreadable device, an erase block
   or flash size of 0, a partition missing from the directory, or images that need more
   erase blocks than the flash has. A short partition is no failure here. */
ZOLT_NODISCARD int UPDTInitPatchInfo(const ZOLTFISENTRY *pDir, int n);

/* 1 when any of the n rows has a negative balance, else 0. */
int UPDTIsResizeNeeded(const PATCHINFO *pTable, int n);

/* Moves erase blocks from the rows with most room (never from fixed partitions) to each
   short row, then shifts the movable partitions behind a changed one and marks every
   moved or resized partition for writing; fixed partitions keep start and size. Changes
   balance, nmoved, start, size and fneedupdate of the rows. Returns 0, or -1 (logged)
   when no donor has a block to give ("negative balance") or when the new layout would
   make two partitions overlap; the rows are then left unchanged. */
ZOLT_NODISCARD int ErrUPDTAdjustPartitionSize(PATCHINFO *pTable, int n);

ZOLT_END_DECLS

#endif
