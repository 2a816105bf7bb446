// ZOLTMTDILock in two steps, for a caller that keeps the device open for its erase, write
// and read-back: each open of a flash device costs about as much as reading an erase block.
// The messages are ZOLTMTDILock's.
#pragma once

#include "common/unique_fd.h"

namespace zolt::mtd {

// Opens device read-write as ZOLTMTDILock does; an empty descriptor (logged) on failure.
zolt::UniqueFd openToLock(const char *device);

// ZOLTMTDILock's requests on fd, opened by openToLock(device): the geometry, then MEMLOCK
// over the whole device when fLock is 1, MEMUNLOCK otherwise. 0, or -1 (logged).
int lockOpenDevice(int fd, const char *device, int fLock);

}  // namespace zolt::mtd
