// The outcome of a flash stage that could prove the device neither new nor old: the
// backup directory is kept, and the front end, the update log and the system log are
// told where the old firmware is.
#pragma once

namespace updt {

// Result of such a run: 14, a code no other outcome of the driver produces (its status
// key is "error_update_unknown", as for the other flash failures).
constexpr int kResultFlashNotRestored = 14;

// The status message ("extramsg") and a line of the update log, both naming the backup
// directory of the package.
void reportBackupKept();

}  // namespace updt
