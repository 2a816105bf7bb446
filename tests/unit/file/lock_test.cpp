#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/lock.h>

#include "file/lock_stats.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Holds a flock on a lock file from another process until told to stop.
class ForeignHolder {
public:
    ForeignHolder(const char *path, int op)
    {
        int ready[2];
        if (pipe(ready) != 0) abort();
        pid_ = startChild([&] {
            close(ready[0]);
            int fd = open(path, O_RDONLY);
            if (fd < 0 || flock(fd, op) != 0) return 1;
            char c = 1;
            if (write(ready[1], &c, 1) != 1) return 1;
            pause();
            return 0;
        });
        close(ready[1]);
        char c;
        ok_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~ForeignHolder()
    {
        kill(pid_, SIGKILL);
        waitChild(pid_);
    }
    bool ok() const { return ok_; }

private:
    pid_t pid_;
    bool ok_;
};

// Number of attempts one request made.
unsigned long attemptsFor(int request, int timeout, int *result)
{
    unsigned long before = zolt::lockAttemptsMade();
    *result = ErrSLIBFileLock(request, timeout);
    return zolt::lockAttemptsMade() - before;
}

}  // namespace

TEST(Lock, CheckDirCreatesDirectoryAndAllLockFiles)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    struct stat st;
    ASSERT_EQ(stat("/tmp/lock", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(listDir("/tmp/lock").size(), 18u);

    // A removed directory comes back with the first request.
    ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, 0), 0);
    EXPECT_EQ(listDir("/tmp/lock").size(), 18u);
    EXPECT_TRUE(fileExists("/tmp/lock/lock_hotswap"));
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_ZOLTINFO), 0);

    // A file where the directory should be: the directory cannot be made.
    ASSERT_EQ(system("rm -rf /tmp/lock && touch /tmp/lock"), 0);
    EXPECT_EQ(ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_MKDIR);
    // A lock path that is a directory cannot be created as a file.
    ASSERT_EQ(system("rm -f /tmp/lock && mkdir -p /tmp/lock/lock_pw"), 0);
    EXPECT_EQ(SLIBFileLockCheckDir(), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
}

TEST(Lock, TimeoutsAgainstAnotherProcess)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    ForeignHolder holder("/tmp/lock/lock_zoltinfo", LOCK_EX);
    ASSERT_TRUE(holder.ok());
    struct Case {
        int request, timeout;
        unsigned long attempts;
    } cases[] = {{SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 0, 1},
                 {SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, 1, 21},
                 {SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 5, 101},
                 {SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, -1, 0}};
    for (const Case &c : cases) {
        LogCapture log;
        int result = 0;
        EXPECT_EQ(attemptsFor(c.request, c.timeout, &result), c.attempts) << c.timeout;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_LOCK);
        // The timeout reaches the system log, once, from the lock module.
        ASSERT_EQ(log.messages().size(), 1u) << c.timeout;
        EXPECT_EQ(log.messages()[0].rfind("lock.cpp:", 0), 0u) << log.messages()[0];
        EXPECT_TRUE(log.contains(" not obtained within " + std::to_string(c.timeout) + " s zolterr=[0x0400]"))
            << log.messages()[0];
    }
    // Locks the holder does not touch are free.
    EXPECT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 0), 0);
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);
}

TEST(Lock, WaitsUntilTheOtherProcessLetsGo)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    auto holder = std::make_unique<ForeignHolder>("/tmp/lock/lock_pw", LOCK_EX);
    ASSERT_TRUE(holder->ok());
    pid_t waiter = startChild([] { return ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) == 0 ? 0 : 1; });
    usleep(200 * 1000);
    holder.reset();
    EXPECT_EQ(waitChild(waiter), 0);
}

TEST(Lock, NestedHoldsAreCounted)
{
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0), 0);
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0), 0);
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);
    EXPECT_FALSE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_EX));
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_EX));
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);  // nothing held: nothing to do
}

TEST(Lock, SharedToExclusiveUpgradeIsRefusedAtOnce)
{
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 5), 0);
    int result = 0;
    EXPECT_EQ(attemptsFor(SLIB_LOCK_PW | SLIB_LOCK_EX, 5, &result), 1u);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_LOCK);
    // The shared hold count is still 1: one unlock frees the lock for others.
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_EX));
}

TEST(Lock, AcquisitionIsAllOrNothing)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    ForeignHolder holder("/tmp/lock/lock_smb", LOCK_EX);
    ASSERT_TRUE(holder.ok());
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0), 0);  // users shared, held once before
    EXPECT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_SH, 0), -1); // users, groups, file sharing
    // Users still held exactly once, groups not held at all.
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW), 0);
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_EX));
}

TEST(Lock, BadRequestsAreRefused)
{
    for (int request : {SLIB_LOCK_ZOLTINFO, SLIB_LOCK_ZOLTINFO | 7, SLIB_LOCK_ZOLTINFO | 4, 0x400000 | SLIB_LOCK_EX, -1}) {
        EXPECT_EQ(ErrSLIBFileLock(request, 0), -1) << std::hex << request;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
}

TEST(Lock, CloseAllForgetsEveryHold)
{
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_EX, 0), 0);
    ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 0), 0);
    EXPECT_EQ(SLIBFileLockCloseAll(), 0);
    // Closing the streams dropped the locks; a new request starts from nothing.
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_EX));
    EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB), 0);
}

TEST(Lock, ProgramsStartedWhileALockIsHeldDoNotKeepIt)
{
    // A daemon started the usual way (through the shell) while the lock is held outlives
    // the hold, which ends by an unlock or by the holder's lock files being closed without
    // one, as when the holder exits. An unlock frees the lock even for a daemon that kept
    // the descriptor, since both share the open file; the close shows whether it did.
    struct Case {
        const char *release;
        int (*call)();
    } cases[] = {
        {"unlock", [] { return SLIBFileUnlock(SLIB_LOCK_ZOLTINFO); }},
        {"close without unlock", [] { return SLIBFileLockCloseAll(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.release);
        ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 0), 0);
        FILE *daemon = popen("echo started; exec sleep 2", "r");
        ASSERT_NE(daemon, nullptr);
        // The shell has started once it writes: a user-mode emulator forks for popen where
        // the C library would have the child exec before popen returns, and until that
        // exec the child holds every descriptor of ours.
        char line[16];
        ASSERT_NE(fgets(line, sizeof line, daemon), nullptr);
        EXPECT_EQ(c.call(), 0);
        EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));
        pclose(daemon);
    }
}

TEST(Lock, FifoInPlaceOfALockFileIsRefusedAtOnce)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    ASSERT_EQ(unlink("/tmp/lock/lock_pw"), 0);
    ASSERT_EQ(mkfifo("/tmp/lock/lock_pw", 0644), 0);
    // In a child that an alarm ends, so that an open that blocks fails instead of hanging.
    EXPECT_EQ(runInChild([] {
        alarm(10);
        if (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0) != -1) return 1;
        return SLIBErrorGet() == SLIB_E_OPEN ? 0 : 2;
    }), 0);
}

TEST(Lock, LockDirectoryOthersControlIsRefused)
{
    struct Case {
        const char *setup;
        int code;
    } cases[] = {
        {"mkdir /tmp/lock && chmod 0777 /tmp/lock", SLIB_E_ACCESS},
        {"mkdir /tmp/lock && chmod 0775 /tmp/lock", SLIB_E_ACCESS},
        {"mkdir /tmp/lock && chown 1000:1000 /tmp/lock", SLIB_E_ACCESS},  // another user's, 0755
        {"mkdir /tmp/elsewhere && ln -s /tmp/elsewhere /tmp/lock", SLIB_E_MKDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_EQ(system("rm -rf /tmp/lock /tmp/elsewhere"), 0);
        ASSERT_EQ(system(c.setup), 0);
        EXPECT_EQ(codeOf([] { EXPECT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0), -1); }), c.code);
        EXPECT_TRUE(listDir("/tmp/lock").empty());
    }
}

// Root's lock directory may be one that others can search but not list: another user
// still takes shared locks on root's lock files there, without trying to create them.
TEST(Lock, AnotherUserTakesLocksInASearchOnlyDirectory)
{
    ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    ASSERT_EQ(chmod("/tmp/lock", 0711), 0);
    EXPECT_EQ(runInChild([] {
        if (setgid(1000) != 0 || setuid(1000) != 0) return 10;
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, 0) != 0) return 1;
        return SLIBFileUnlock(SLIB_LOCK_ZOLTINFO) == 0 ? 0 : 2;
    }), 0);
    ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
}

TEST(Lock, LinksPlantedInTheLockDirectoryAreNotFollowed)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    writeFile("/tmp/victim", "keep");
    for (const char *target : {"/tmp/victim", "/tmp/created-by-root"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(unlink("/tmp/lock/lock_pw"), 0);
        ASSERT_EQ(symlink(target, "/tmp/lock/lock_pw"), 0);
        EXPECT_EQ(codeOf([] { EXPECT_EQ(ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_SH, 0), -1); }), SLIB_E_OPEN);
    }
    EXPECT_EQ(readFile("/tmp/victim"), "keep");
    EXPECT_FALSE(fileExists("/tmp/created-by-root"));
}
