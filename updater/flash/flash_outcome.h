// The outcome of a flash stage that could prove the device neither new nor old: the
// backup directory is kept, and the front end, the update log and the system log are
// told where the old firmware is.
#pragma once

#include "results.h"
#include "run_context.h"

namespace updt {

// Such a run ends with kResultFlashNotRestored, a code no other outcome of the driver
// produces.

// The status message ("extramsg") and a line of the update log, both naming the backup
// directory of the package.
void reportBackupKept();

// The end of a run that reached the flash write: the package's system archive "hda1.tgz",
// when there is one, goes to the volume as "ZoltUpgrade.tar.gz"; a failure is logged in
// caller's name and the run goes on.
void moveSystemArchive(const RunContext &ctx, const char *caller);

// Removes the package's backup directory and everything in it, never following a link; a
// part that cannot be removed is logged and the run goes on.
void removeBackupDirectory(const RunContext &ctx);

}  // namespace updt
