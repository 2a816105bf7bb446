// The update run: the program's entry point and the whole update sequence.
#pragma once

extern "C" {

// Runs one update as "updater [-h][-g][-v vol]" and returns the exit status: the run's
// result code (0 success, 1 to 24 failures), 0 after "-h", or 255 for a bad option.
int UPDTMain(int argc, char **argv);

}  // extern "C"
