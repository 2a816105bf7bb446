// What the writes of one write stage can reach on the flash: whether a partition still
// holds its backup when its turn comes, and whether a partition written and compared can
// have been changed by a write that came after.
#pragma once

#include <optional>

#include <zolt/mtd.h>

#include "changed_blocks.h"

namespace updt {

// The proven backup file of row index of the plan, open, as what its place on the flash
// holds now; none when that cannot be relied on. It can be
// only while nothing has written there since the backup: the caller asks only in the first
// attempt of a write stage that directly follows a complete backup, without a resize. The
// partition must still start where the directory pDir (as the run read it) put it, the
// backup must be a regular file of the entry's size, and no row written before it in the
// stage, nor the directory, may overlap it.
std::optional<KnownContents> backupStillOnFlash(int index, const ZOLTFISENTRY *pDir, int n);

// True when a write made after row i was compared could have reached row i's place: a
// later row's write over it, or the directory's rewrite (row i's own entry comes after
// its compare).
bool reachedByLaterWrites(int i);

}  // namespace updt
