// The outcome of a flash stage that could prove the device neither new nor old: the
// backup directory is kept, and the front end, the update log and the system log are
// told where the old firmware is.
#pragma once

#include "results.h"

namespace updt {

// Such a run ends with kResultFlashNotRestored, a code no other outcome of the driver
// produces.

// The status message ("extramsg") and a line of the update log, both naming the backup
// directory of the package.
void reportBackupKept();

}  // namespace updt
