// Serves an appliance's emulated devices as a FUSE file system: "mtd0".."mtdN" (the
// flash chip's windows), "md0" (the RAID array, when the profile has one) and "control"
// (write fault lines to arm faults, read it to see them; "disconnect" makes the emulator
// stop serving, as if the devices vanished). Returns when the file system
// is unmounted or the process is told to stop; the exit status.
#pragma once

#include <string>

namespace zolt::sim {

int serveAppliance(const std::string &applianceDir, const std::string &mountPoint);

}  // namespace zolt::sim
