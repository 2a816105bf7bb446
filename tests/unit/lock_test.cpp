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
    ASSERT_EQ(ErrSLIBFileLock(0x805, 0), 0);
    EXPECT_EQ(listDir("/tmp/lock").size(), 18u);
    EXPECT_TRUE(fileExists("/tmp/lock/lock_hotswap"));
    EXPECT_EQ(SLIBFileUnlock(0x800), 0);

    // A file where the directory should be: the directory cannot be made.
    ASSERT_EQ(system("rm -rf /tmp/lock && touch /tmp/lock"), 0);
    EXPECT_EQ(ErrSLIBFileLock(0x805, 0), -1);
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
    } cases[] = {{0x806, 0, 1}, {0x805, 1, 21}, {0x806, 5, 101}, {0x806, -1, 0}};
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
    EXPECT_EQ(ErrSLIBFileLock(0x16, 0), 0);
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);
}

TEST(Lock, WaitsUntilTheOtherProcessLetsGo)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    auto holder = std::make_unique<ForeignHolder>("/tmp/lock/lock_pw", LOCK_EX);
    ASSERT_TRUE(holder->ok());
    pid_t waiter = startChild([] { return ErrSLIBFileLock(0x16, 5) == 0 ? 0 : 1; });
    usleep(200 * 1000);
    holder.reset();
    EXPECT_EQ(waitChild(waiter), 0);
}

TEST(Lock, NestedHoldsAreCounted)
{
    ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);
    ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);
    EXPECT_FALSE(otherProcessCanLock(0x16));
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);
    EXPECT_TRUE(otherProcessCanLock(0x16));
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);  // nothing held: nothing to do
}

TEST(Lock, SharedToExclusiveUpgradeIsRefusedAtOnce)
{
    ASSERT_EQ(ErrSLIBFileLock(0x15, 5), 0);
    int result = 0;
    EXPECT_EQ(attemptsFor(0x16, 5, &result), 1u);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_LOCK);
    // The shared hold count is still 1: one unlock frees the lock for others.
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);
    EXPECT_TRUE(otherProcessCanLock(0x16));
}

TEST(Lock, AcquisitionIsAllOrNothing)
{
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    ForeignHolder holder("/tmp/lock/lock_smb", LOCK_EX);
    ASSERT_TRUE(holder.ok());
    ASSERT_EQ(ErrSLIBFileLock(0x15, 0), 0);  // users shared, held once before
    EXPECT_EQ(ErrSLIBFileLock(0x75, 0), -1); // users, groups, file sharing
    // Users still held exactly once, groups not held at all.
    EXPECT_EQ(SLIBFileUnlock(0x10), 0);
    EXPECT_TRUE(otherProcessCanLock(0x36));
}

TEST(Lock, BadRequestsAreRefused)
{
    for (int request : {0x800, 0x807, 0x804, 0x400000 | 6, -1}) {
        EXPECT_EQ(ErrSLIBFileLock(request, 0), -1) << std::hex << request;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
}

TEST(Lock, CloseAllForgetsEveryHold)
{
    ASSERT_EQ(ErrSLIBFileLock(0x76, 0), 0);
    ASSERT_EQ(ErrSLIBFileLock(0x16, 0), 0);
    EXPECT_EQ(SLIBFileLockCloseAll(), 0);
    // Closing the streams dropped the locks; a new request starts from nothing.
    EXPECT_TRUE(otherProcessCanLock(0x76));
    EXPECT_EQ(SLIBFileUnlock(0x76), 0);
}
