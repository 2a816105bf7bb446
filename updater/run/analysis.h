// The system analysis: may this package be applied to this device, and which
// migrations does the device's firmware need.
#pragma once

#include <stdint.h>

extern "C" {

// Compares the package's "VERSION" (in the working directory) with the device's version
// and model, checks the system partition's size, and sets the migration flags. Returns 0
// when the package fits, otherwise the run's result code (6, 7, 8, 9, 10, 12, 13, 16 or
// 22). Writes one line to the update log on success.
int ErrUPDTIAnalyze_WholeSystem(void);

// 1 when the system partition can hold neededKiB plus a 10 MiB margin, 0 otherwise
// (also when its size cannot be learned).
int UPDTCheckSystemVolumeSize(int64_t neededKiB);

// 1 when a first disk partition of this many sectors may be measured at its enlarged
// size (the disk has room behind it), 0 otherwise.
int UPDTIsSystemPartitionResizeable(uint64_t partition1Sectors);

// The number of 512-byte sectors of partition n of disk (a leading "/dev/" is dropped),
// with its first sector and partition type, as "/sbin/sfdisk" lists it. -1 on failure.
long long RCPartitionConfigs(int n, const char *disk, unsigned long *pStart, unsigned int *pType);

}  // extern "C"
