// Running command lines through the shell, and building them so that outside text
// (paths of the package and the volume, names read from flash or from directories)
// stays one argument whatever it holds.
#pragma once

#include <string>
#include <string_view>

extern "C" {

// Runs cmd through the shell (system). Returns 0 when the command exited with 0; -1 for
// a null line (nothing logged), a shell that cannot be started or a non-zero exit code
// (both logged as "UPDTExecute(line): failed to execute cmd=[...], ret = N"), and for a
// shell killed by a signal ("..., killed by signal N").
int UPDTExecute(const char *cmd);

}  // extern "C"

namespace updt {

// text as one shell word: in single quotes, each "'" written as '\''.
std::string shellQuote(std::string_view text);

}  // namespace updt
