#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/lock.h>

#include "test_support.h"

using namespace zolt::test;

TEST(ProcExec, ReturnsExitStatusOrFailure)
{
    struct Case {
        const char *path;
        const char *arg1;
        const char *arg2;
        int expected;
        int code;  // error code after the call, 0 = unchanged
    } cases[] = {
        {"/bin/true", nullptr, nullptr, 0, 0},
        {"/bin/sh", "-c", "exit 3", 3, 0},
        {"/bin/sh", "-c", "exit 255", 255, 0},
        {"/bin/sh", "-c", "kill -KILL $$", -1, SLIB_E_EXEC},
        {"/bin/sh", "-c", "kill -TERM $$", -1, SLIB_E_EXEC},
        {"/no/such/program", nullptr, nullptr, 255, 0},
        {"true", nullptr, nullptr, 255, 0},  // no search in a path list
    };
    for (const Case &c : cases) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBProcExec(c.path, c.arg1, c.arg2, nullptr, nullptr), c.expected) << c.path << " " << c.arg2;
        EXPECT_EQ(SLIBErrorGet(), c.code) << c.path << " " << c.arg2;
    }
    EXPECT_EQ(SLIBProcExec(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(ProcExec, ArgumentsEndAtTheFirstNull)
{
    std::string out = makeTempDir() + "/args";
    std::string script = "echo \"$#:$0:$1\" > " + out;
    // argv: sh -c script (argv[0] of the script is "a"); "b" stands after a null and is ignored.
    EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), "a", nullptr), 0);
    EXPECT_EQ(readFile(out), "0:a:\n");
    EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, "b"), 0);
    EXPECT_EQ(readFile(out), "0:/bin/sh:\n");
    // A null first argument ends the list at once: the program runs with no arguments.
    EXPECT_EQ(SLIBProcExec("/bin/true", nullptr, "ignored", nullptr, nullptr), 0);
}

TEST(ProcExec, ChildGetsCleanSessionDirectoryEnvironmentAndDescriptors)
{
    std::string out = makeTempDir() + "/env";
    ASSERT_EQ(setenv("ZOLT_LEAK", "1", 1), 0);
    ASSERT_EQ(chdir("/tmp"), 0);
    std::string script = "{ pwd; env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_=' | wc -l; "
                         "ls /proc/self/fd | wc -l; readlink /proc/self/fd/0 /proc/self/fd/1; "
                         "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" -eq $$ ] && echo leader; } > " +
                         out + " 2>&1";
    EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, nullptr), 0);
    std::string text = readFile(out);
    EXPECT_EQ(text.rfind("/\n0\n", 0), 0u) << text;
    EXPECT_NE(text.find("/dev/null\n"), std::string::npos) << text;
    EXPECT_NE(text.find("leader"), std::string::npos) << text;
    unsetenv("ZOLT_LEAK");
}

TEST(ProcExec, ChildDoesNotInheritLockFiles)
{
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 0), 0);
    std::string out = makeTempDir() + "/fds";
    std::string script = "ls -l /proc/self/fd | grep -c /tmp/lock/ > " + out;
    EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", script.c_str(), nullptr, nullptr), 1);  // grep found none
    EXPECT_EQ(readFile(out), "0\n");
    // The parent still holds the lock: another process cannot take it.
    EXPECT_FALSE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_ZOLTINFO), 0);
}

TEST(ProcExec, CollectsStatusDespiteNoChildWaitAndRestoresIt)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    action.sa_flags = SA_NOCLDWAIT;
    ASSERT_EQ(sigaction(SIGCHLD, &action, nullptr), 0);

    EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", "exit 7", nullptr, nullptr), 7);

    struct sigaction after {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
    EXPECT_TRUE(after.sa_flags & SA_NOCLDWAIT);
    action.sa_flags = 0;
    sigaction(SIGCHLD, &action, nullptr);
}

TEST(ProcExec, StatusIsCollectedWhenTheCallerIgnoresSigchld)
{
    // With SIGCHLD ignored the kernel would reap the child and its status would be lost.
    EXPECT_EQ(runInChild([] {
        signal(SIGCHLD, SIG_IGN);
        if (SLIBProcExec("/bin/sh", "-c", "exit 7", nullptr, nullptr) != 7) return 1;
        if (SLIBProcExec("/bin/sh", "-c", "kill -KILL $$", nullptr, nullptr) != -1) return 2;
        if (SLIBErrorGet() != SLIB_E_EXEC) return 3;
        struct sigaction action {};
        return sigaction(SIGCHLD, nullptr, &action) == 0 && action.sa_handler == SIG_IGN ? 0 : 4;
    }), 0);
}

TEST(ProcExec, ChildInheritsNoDescriptorBlockedSignalOrIgnoredSignal)
{
    EXPECT_EQ(runInChild([] {
        // A descriptor left open across exec by the caller.
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[1], 57) != 57) return 10;
        if (SLIBProcExec("/bin/sh", "-c", "test -e /proc/self/fd/57 && exit 3; exit 0", nullptr, nullptr) != 0) return 1;
        // A program that is sent SIGTERM must end by it, whatever the caller blocked or ignored.
        const char *script = "kill -TERM $$; exit 4";
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        if (SLIBProcExec("/bin/sh", "-c", script, nullptr, nullptr) != -1) return 2;
        sigprocmask(SIG_UNBLOCK, &term, nullptr);
        signal(SIGTERM, SIG_IGN);
        if (SLIBProcExec("/bin/sh", "-c", script, nullptr, nullptr) != -1) return 3;
        return 0;
    }), 0);
}
