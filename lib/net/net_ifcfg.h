// The distribution-style interface files of the bond and its ports.
#pragma once

#include <string>
#include <vector>

#include <zolt/net.h>

namespace zolt::net {

// The ports whose file this change copied to "<file>.saved", to be put back on failure.
using SavedPorts = std::vector<std::string>;

// Rewrites port's file as a member of bond (bond non-null) or as a standalone port, after
// copying it to "<file>.saved" (noted in saved when the copy was made). 0 or -1.
int writePortFile(const char *port, const char *bond, SavedPorts &saved);

// Writes the bond's own file from the first port's file with the options of mode. 0 or -1.
int writeBondFile(const char *bond, const char *firstPort, int mode);

// Puts every saved port's file back from its ".saved" copy.
void restorePortFiles(const SavedPorts &saved);

// Runs "/bin/cp -f from to"; its exit status.
int copyFile(const std::string &from, const std::string &to);

}  // namespace zolt::net
