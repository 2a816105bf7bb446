// main() of every test program that touches the appliance's fixed paths.
#include <cstdio>

#include <gtest/gtest.h>

#include "sandbox_guard.h"

int main(int argc, char **argv)
{
    if (!zolt::sim::insideSandbox()) {
        std::fprintf(stderr,
                     "%s: refusing to run outside the simulated appliance; "
                     "start it through sim/appliance-run\n",
                     argv[0]);
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
