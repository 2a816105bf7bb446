// The boot loader's directory as the flash stage trusts it: read back after a rewrite,
// and checked before a plan is built on it.
#pragma once

#include <stdint.h>

#include <zolt/mtd.h>

namespace updt {

// True when the n entries describe partitions that lie in the flash and apart: each a
// whole number of erase blocks at an erase block boundary, holding no more data than its
// size, ending at or below the end of "FIS Directory" (the top of the flash), and no two
// sharing a byte. Logs the first fault found in caller's name.
bool directoryIsSound(const char *caller, const ZOLTFISENTRY *pDir, int n, uint32_t eraseBlock);

}  // namespace updt
