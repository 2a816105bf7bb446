// The walk over the block list, for callers inside the library that already hold the
// list open and locked.
#pragma once

#include <zolt/autoblock.h>

namespace zolt::autoblock {

// Walks the records of listFd as AutoBlockIMmapProcess walks desc.szPath (the same live
// records, actions and results), reading the file in blocks instead of mapping it: for a
// caller that holds the list's lock already, and whose walk must not pay a mapping's set-up
// and tear-down. Any type but AUTOBLOCK_TYPE_CLEAR, which changes the file in place.
int readScan(const AUTOBLOCKMMAP &desc, int listFd, int fd, void *arg);

}  // namespace zolt::autoblock
