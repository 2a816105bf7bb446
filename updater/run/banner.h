// The banner that "-h" prints before the usage lines.
#pragma once

namespace updt {

// Prints the banner line on standard output.
void printBanner();

}  // namespace updt
