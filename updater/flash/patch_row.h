// Planning one patch table row from its directory entry and the package's image.
#pragma once

#include <stdint.h>

#include "fis_entry.h"
#include "patch_table.h"

namespace updt {

// The path of a package file: "<package directory>/<file>"; false when it does not fit.
bool packagePath(const char *file, char *out, size_t size);

// Fills row from entry and the image (when the package has it), with erase block size
// eraseBlock; logs a missing image in caller's name and the row under label ("part" or
// "partition"). Returns the erase blocks the row needs.
uint64_t planRow(PATCHINFO &row, const FisEntry &entry, uint32_t eraseBlock, const char *caller, const char *label);

}  // namespace updt
