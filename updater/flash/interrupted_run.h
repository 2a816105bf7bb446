// The recovery of a flash stage that did not end (power cut, killed updater): found by
// its record beside the backup, at the start of the next run, before anything else
// touches the flash or the backup.
#pragma once

namespace updt {

// Puts the flash back to what the backup holds, proven, partition by partition (only
// where it differs), then removes the record and the backup. fMsys: the single-device
// flash (its old partition table comes back first when it was changed). Tells the update
// log and the status message either way. Returns the run's result: 20 when the old
// firmware is back (the update has to be started again), or 14 when it could not be
// proven back (record and backup are kept; see reportBackupKept).
int recoverInterruptedRun(bool fMsys);

}  // namespace updt
