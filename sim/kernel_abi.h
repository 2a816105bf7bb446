/* What the kernel-call shim and the flash emulator agree on beyond the appliance's own
 * requests. The appliance kernel reads the arguments of its requests 24 to 26 straight
 * from the caller (a value, or 32 and 64 bytes behind a pointer whose request encodes 4
 * bytes). A FUSE file system receives exactly the bytes a request's encoding names, so the
 * shim re-issues those three requests in forms that carry their whole argument. */
#ifndef ZOLT_SIM_KERNEL_ABI_H
#define ZOLT_SIM_KERNEL_ABI_H

#include <stdint.h>
#include <sys/ioctl.h>

#include <zolt/mtd.h>

/* Format: 8 bytes behind a pointer, the unit count big-endian in the first four. */
#define ZOLT_SIM_MTD_FORMAT _IOW('M', 24, uint64_t)
/* Partition: the eight big-endian unit counts. */
#define ZOLT_SIM_MTD_PARTITION _IOW('M', 25, uint32_t[ZOLT_MSYS_PARTS])
/* Read partition table: the eight big-endian (size, data length) pairs. */
#define ZOLT_SIM_MTD_READ_TABLE _IOR('M', 26, uint32_t[2 * ZOLT_MSYS_PARTS])

/* Where the launcher shows the appliance's profile inside the sandbox. */
#define ZOLT_SIM_PROFILE_PATH "/run/appliance/profile"
/* Where it shows the appliance's fixtures. */
#define ZOLT_SIM_FIXTURES_PATH "/run/appliance/fixtures"

#endif
