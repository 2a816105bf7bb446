// Crashes a test's own child process at a chosen point: the program's calls of rename,
// fsync, unlink and pwrite (from the library and from the B-tree library alike) are counted,
// and the process sends itself SIGKILL just before the chosen one runs. A crash is thus
// placed by what the process has done, never by time.
#pragma once

#include <string>

namespace zolt::test {

enum KillEvent : unsigned {
    kKillRename = 1,
    kKillFsync = 2,
    kKillUnlink = 4,
    kKillPwrite = 8,
    kKillAny = 15,
};

// Arms the kill: the process dies before its n-th call (from 1) among the events given,
// counting only renames, unlinks and writes whose path does not start with skipPrefix
// (fsync and pwrite have no path and always count). n 0 disarms.
void killAtCall(unsigned events, long n, const std::string &skipPrefix = {});

// The calls counted since the kill was last armed.
long countedCalls();

}  // namespace zolt::test
