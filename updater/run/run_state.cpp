/*
 * Defines the C-linkage run globals with their starting values.
 */
#include "run_state.h"

extern "C" {

char gszVolumePath[32] = "/volume1";
char gszPackageDir[256] = "";
char gszDevMtdPartition[16] = "/dev/mtd7";
int gfNoInitrd = 0;
int gfJunior = 0;
int gfGroupUpdate = 0;

}  // extern "C"
