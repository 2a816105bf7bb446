// Runs a body in a child process whose address space is capped a little above what it
// already uses, so that a large allocation fails there.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "test_support.h"

namespace zolt::test {

// Caps this process's address space a little above what it already uses; true when the
// cap is in force.
inline bool capAddressSpace(long headroom = 64L << 20)
{
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + headroom);
    if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return false;
    // A user-mode emulator (qemu) accepts the request but keeps it from itself, and so
    // from the program: the limit it reports back is not the one asked for.
    rlimit now{};
    return getrlimit(RLIMIT_AS, &now) == 0 && now.rlim_cur == lim.rlim_cur;
}

// The child's exit status: body's result, or 99 when the cap could not be set.
inline int withTightMemory(const std::function<int()> &body, long headroom = 64L << 20)
{
    return runInChild([&] { return capAddressSpace(headroom) ? body() : 99; });
}

// True when an address space cap holds here.
inline bool addressSpaceCapHolds()
{
    return runInChild([] { return capAddressSpace() ? 0 : 1; }) == 0;
}

}  // namespace zolt::test

// The address sanitizer reserves far more address space than such a cap allows, and
// aborts on a failed allocation; a user-mode emulator does not enforce the cap.
#if defined(__SANITIZE_ADDRESS__)
#define ZOLT_SKIP_WITHOUT_MEMORY_CAP() GTEST_SKIP() << "allocation failures abort under the address sanitizer"
#else
#define ZOLT_SKIP_WITHOUT_MEMORY_CAP()                                                   \
    do {                                                                                 \
        if (!zolt::test::addressSpaceCapHolds())                                         \
            GTEST_SKIP() << "no address space cap here (a user-mode emulator ignores it)"; \
    } while (0)
#endif
