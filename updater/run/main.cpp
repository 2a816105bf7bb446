/*
 * Hands the arguments to UPDTMain; its result becomes the exit status.
 */
#include "update_run.h"

int main(int argc, char **argv) { return UPDTMain(argc, argv); }
