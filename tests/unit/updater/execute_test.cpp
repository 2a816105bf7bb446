// The driver's command runner: only a command that exited with 0 has done its work.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute.h"
#include "test_support.h"

using namespace zolt::test;

// UPDTExecute runs its command through a shell. A non-zero exit logs ret with its code, a death by
// signal logs the signal number, and both log the command. Success logs nothing, and a null
// command returns -1.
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

// A program run without a shell: outside text reaches it as one argument whatever it
// holds, while the log shows the line a shell would need.
TEST(Command, OutsideTextStaysOneArgument)
{
    const std::string dir = makeTempDir();
    const std::string odd = dir + "/a'; touch " + dir + "/planted; '";
    updt::Command make("/bin/mkdir");
    // The two-argument arg carries a name with quotes and a semicolon; text() shows it through
    // shellQuote, while run() passes it as one argument, so the directory is made and nothing is
    // planted.
    make.arg("-p").arg("", odd);
    EXPECT_EQ(make.text(), "/bin/mkdir -p " + updt::shellQuote(odd));
    EXPECT_EQ(make.run(), 0);
    struct stat st;
    EXPECT_EQ(stat(odd.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(fileExists(dir + "/planted"));
}

TEST(Command, OnlyACleanExitIsSuccess)
{
    struct Case {
        std::vector<std::string> argv;
        int result;
        const char *logged;
    } cases[] = {
        {{"/bin/true"}, 0, nullptr},
        {{"/bin/false"}, -1, "ret = 1"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, -1, "ret = -1"},
        {{"/nonexistent/program"}, -1, "ret = 255"},
    };
    for (const Case &c : cases) {
        updt::Command command(c.argv[0]);
        for (size_t i = 1; i < c.argv.size(); ++i) command.arg(c.argv[i]);
        SCOPED_TRACE(command.text());
        LogCapture log;
        EXPECT_EQ(command.run(), c.result);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
            EXPECT_TRUE(log.contains("cmd=[" + command.text() + "]"));
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}
