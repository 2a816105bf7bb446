// Daemons named by pid files: a signal reaches only a process (never another thread of
// one) that runs the daemon's program, and a pid file is never opened blocking.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/schedule.h>
#include <zolt/user.h>

#include "service_support.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// SIGHUP is held back in this process while the body runs; true when one arrived meanwhile
// (it is taken, so nothing is left pending).
template <typename Body>
bool hupArrivesDuring(Body body)
{
    sigset_t hup, old;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, &old);
    body();
    sigset_t pending;
    sigpending(&pending);
    const bool arrived = sigismember(&pending, SIGHUP) == 1;
    const struct timespec now {};
    while (sigtimedwait(&hup, nullptr, &now) == SIGHUP) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return arrived;
}

TEST(DaemonSignal, AThreadNamedLikeTheDaemonIsNoDaemon)
{
    mkdir("/var/run", 0755);
    writeFile(ZOLT_CRONTAB, "");
    const bool arrived = hupArrivesDuring([] {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread thread([&] {
            pthread_setname_np(pthread_self(), ZOLT_CROND_COMMAND);
            tid = gettid();
            while (!done) usleep(1000);
        });
        while (tid == 0) usleep(1000);
        writeFile(ZOLT_CROND_PID_FILE, std::to_string(tid) + "\n");
        LogCapture log;
        EXPECT_EQ(ZOLTScheduleRemove("/bin/true"), 0);
        EXPECT_TRUE(log.contains(") Failed to hup crond"));
        done = true;
        thread.join();
    });
    EXPECT_FALSE(arrived);
}

TEST(DaemonSignal, EventDaemonOnlyUnderItsName)
{
    DaemonStandIn other("notscemd", ZOLT_SCEMD_PID_FILE);
    EXPECT_EQ(ZOLTNotifyScemd(SIGUSR1), 0);
    EXPECT_TRUE(other.received().empty());

    DaemonStandIn scemd(ZOLT_SCEMD_COMMAND, ZOLT_SCEMD_PID_FILE);
    EXPECT_EQ(ZOLTNotifyScemd(SIGUSR1), 0);
    EXPECT_EQ(scemd.received(), std::vector<int>{SIGUSR1});
}

TEST(DaemonSignal, AFifoAtThePidFileDoesNotBlock)
{
    mkdir("/var/run", 0755);
    unlink(ZOLT_SCEMD_PID_FILE);
    ASSERT_EQ(mkfifo(ZOLT_SCEMD_PID_FILE, 0644), 0);
    // A call that blocked would be ended by the alarm.
    EXPECT_EQ(runInChild([] {
                  alarm(20);
                  return ZOLTNotifyScemd(ZOLT_SCEMD_ACCOUNT_SIGNAL) == 0 ? 0 : 1;
              }),
              0);
    unlink(ZOLT_SCEMD_PID_FILE);
}

}  // namespace
