// Putting one partition back from the backup directory, proven: used by the roll-back of
// a failed run and by the recovery of an interrupted one.
#pragma once

#include <string>
#include <string_view>

#include "fis_entry.h"

namespace updt {

// "<package directory>/b@ckup/mtd_<name>".
std::string backupPath(std::string_view name);

// True when device, given the place and size of entry, holds its backup already
// (nothing logged when it does not).
bool partitionHoldsBackup(const FisEntry &entry, const char *device);

// The partition's bytes alone: place and size of entry, erase, write of the backup, and
// the comparison with it, up to three times. False (logged) when never proven.
bool restorePartitionData(const FisEntry &entry, const char *device);

// Unless it holds its backup already (partitionHoldsBackup): gives device the place and
// size of entry (as it was before the run), erases it, writes
// "b@ckup/mtd_<name>" onto it and compares the whole partition with that file, up to three
// times; then rewrites the entry in the boot loader's directory and reads it back, up to
// three times. The backup must be exactly the partition's size. False (logged) when the
// partition or its entry could not be proven restored.
bool restorePartition(const FisEntry &entry, const char *device);

}  // namespace updt
