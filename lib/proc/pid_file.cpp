// Reads the process id stored in a pid file.
#include <stdio.h>

#include <zolt/error.h>

#include "common/unique_fd.h"

extern "C" int SLIBProcPidFileRead(const char *szPath)
{
    if (!szPath) return -1;
    zolt::UniqueFile file(fopen(szPath, "r"));
    if (!file) return -1;
    unsigned pid = 0;
    if (fscanf(file.get(), "%u\n", &pid) != 1) return 0;
    return static_cast<int>(pid);
}
