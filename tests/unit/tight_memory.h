// Runs a body in a child process whose address space is capped a little above what it
// already uses, so that a large allocation fails there.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "test_support.h"

namespace zolt::test {

// The child's exit status: body's result, or 99 when the cap could not be set.
inline int withTightMemory(const std::function<int()> &body, long headroom = 64L << 20)
{
    return runInChild([&] {
        long pages = 0;
        if (FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + headroom);
        if (pages == 0 || setrlimit(RLIMIT_AS, &lim) != 0) return 99;
        return body();
    });
}

}  // namespace zolt::test

// The address sanitizer reserves far more address space than such a cap allows, and
// aborts on a failed allocation.
#if defined(__SANITIZE_ADDRESS__)
#define ZOLT_SKIP_UNDER_ASAN() GTEST_SKIP() << "allocation failures abort under the address sanitizer"
#else
#define ZOLT_SKIP_UNDER_ASAN() (void)0
#endif
