#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "sandbox_guard.h"
#include "test_support.h"

using namespace zolt::test;

// A test program started without the launcher's marker refuses to run (exit 77).
TEST(SandboxGuard, TestProgramsRefuseToRunOutsideTheAppliance)
{
    ASSERT_TRUE(zolt::sim::insideSandbox());
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    struct Case {
        const char *env;
        int expected;
    } cases[] = {
        {"env -u ZOLT_SANDBOX_TOKEN", 77},
        {"env ZOLT_SANDBOX_TOKEN=forged", 77},
        {"env", 0},  // the genuine token
    };
    // Under a user-mode emulator a program of the target machine starts through it.
    const char *emulator = std::getenv("ZOLT_EMULATOR");
    const std::string runner = emulator ? std::string(emulator) + " " : "";
    for (const Case &c : cases) {
        std::string cmd = std::string(c.env) + " " + runner + self +
                          " --gtest_filter=SandboxGuard.Nothing >/dev/null 2>&1";
        int status = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.env;
    }
}

TEST(SandboxGuard, Nothing) {}
