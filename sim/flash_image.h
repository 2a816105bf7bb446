// The chip image of an appliance directory ("flash.img"): building it from the profile,
// and showing or dumping it from outside the appliance.
#pragma once

#include <string>

namespace zolt::sim {

// Writes a fresh chip image for the profile: erased flash, every partition's data length
// filled with a pattern of its own (so a restore can be told from a blank), and, on a NOR
// chip, the FIS directory describing the partitions. Returns an exit status.
int initImage(const std::string &applianceDir);

// Prints the profile's chip, the devices' current places and the FIS directory.
int showImage(const std::string &applianceDir);

// Writes the raw bytes of "chip" or of one device ("mtd3") to standard output.
int dumpImage(const std::string &applianceDir, const std::string &what);

}  // namespace zolt::sim
