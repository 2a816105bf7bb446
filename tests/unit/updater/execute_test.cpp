// The driver's shell command runner: only a command that exited with 0 has done its work.
#include <gtest/gtest.h>

#include "execute.h"
#include "test_support.h"

using namespace zolt::test;

TEST(UpdtExecute, OnlyACleanExitIsSuccess)
{
    struct Case {
        const char *command;
        int result;
        const char *logged;
    } cases[] = {
        {"exit 0", 0, nullptr},
        {"exit 3", -1, "ret = 3"},
        {"/bin/false", -1, "ret = 1"},
        {"kill -KILL $$", -1, "killed by signal 9"},
        {"kill -TERM $$", -1, "killed by signal 15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        LogCapture log;
        EXPECT_EQ(UPDTExecute(c.command), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
            EXPECT_TRUE(log.contains(std::string("cmd=[") + c.command + "]"));
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
    }
    EXPECT_EQ(UPDTExecute(nullptr), -1);
}
