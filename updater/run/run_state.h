// The state of one update run that the driver's stages share: where the run works and
// what kind of run it is. Process-wide, set by the entry point, never persisted.
#pragma once

extern "C" {

// Data volume of the run: "/volume1" unless "-v" names another (at most 31 characters).
extern char gszVolumePath[32];
// Absolute path of the unpacked package; the working directory during the run.
extern char gszPackageDir[256];
// Device of the partition that holds the boot loader's directory: "/dev/mtd7", or
// "/dev/mtd5" on a junior device.
extern char gszDevMtdPartition[16];
// 1 when "/initrd" does not exist: the system runs from its ram disk only.
extern int gfNoInitrd;
// 1 on a junior device (six flash partitions, directory on "/dev/mtd5").
extern int gfJunior;
// 1 with "-g" (group update: no analysis, backup, migrations or roll-back).
extern int gfGroupUpdate;

}  // extern "C"
