// What a plan must satisfy before the flash is touched: everything that would make the
// write stage fail, or write what the package does not hold, is known here already.
#pragma once

namespace updt {

// Checks the rows of gPatchInfo in gszPackageDir: each image to be written is a regular,
// non-empty file inside the package (a link may not lead out of it), and the resize the
// write stage will make can be made and leaves every planned image within its partition.
// fMovedFromBackup: a partition that must move without an image in the package is written
// from its backup (the single-device flash); otherwise such a plan is refused. Logs the
// first fault in caller's name; false then.
bool planIsSound(const char *caller, bool fMovedFromBackup);

}  // namespace updt
