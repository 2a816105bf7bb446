// What others on the appliance can do to an update run: start a second updater, ask the
// run to stop with a signal, plant links or files of their own at the names the updater
// writes in /tmp, or hold the progress file's lock. The updater is started as the front
// end starts it; scenarios with several processes run as one shell script inside the
// appliance.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "update_package.h"

using namespace zolt::systest;

namespace {

constexpr const char *kScenario = "/volume1/scenario.sh";
constexpr const char *kUpdater = "/volume1/upd@te/updater";
// The update lock holds the process id of the run.
constexpr const char *kRunLockFile = "/var/run/updater.lock";

// Runs script inside the appliance; its output goes with a failed assertion.
void runScenario(const Appliance &a, const std::string &script)
{
    a.write(kScenario, "set -u\n" + script, 0755);
    std::string out;
    ASSERT_EQ(a.run({"/bin/sh", kScenario}, &out), 0) << out;
}

// A shell loop that waits up to a minute for a file; the scenario fails when it does not come.
std::string waitFor(const std::string &path)
{
    return "i=0; while [ ! -e " + path + " ]; do sleep 0.05; i=$((i + 1)); [ $i -lt 1200 ] || { echo 'no " + path +
           "'; exit 1; }; done\n";
}

// The database start script of the configuration stage (devices from build 882 or older
// run it) as a place where the test steps into the run.
void databaseStartHook(const Appliance &a, const std::string &body)
{
    a.write("/usr/zolt/etc/rc.d/S20pgsql.sh", "#!/bin/sh\n[ \"$1\" = start ] || exit 0\n" + body, 0755);
}

// The owner of what another user plants: not root, and no account of the appliance.
constexpr uid_t kOtherUser = 1000;

bool ownedByRoot(const Appliance &a, const std::string &inside)
{
    struct stat st;
    return lstat(a.path(inside).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

}  // namespace

// The second updater ends at once while the first waits in its configuration stage with
// the new images written and the backup still needed: no progress line, no log line, no
// flash or RAID request, the backup left alone; the first one then completes.
TEST(UpdateInterference, SecondUpdaterEndsAtOnceAndTouchesNothing)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    databaseStartHook(a, "mkdir /tmp/waited 2>/dev/null || exit 0\ntouch /tmp/first-waits\n" + waitFor("/tmp/go"));
    runScenario(a, std::string(kUpdater) + " & first=$!\n" + waitFor("/tmp/first-waits") +
                       "cp /tmp/update.progress /volume1/progress-before\n"
                       "cp /var/log/zoltupdate.log /volume1/log-before\n"
                       "ls /volume1/upd@te/b@ckup > /volume1/backup-before\n"
                       "# any flash or RAID request of the second updater would use up one of these\n"
                       "echo 'fail-ioctl any 1000' > /run/appliance/flash-control\n"
                       "echo 'corrupt-read any 1000' > /run/appliance/flash-control\n" +
                       kUpdater +
                       " > /volume1/second.out 2>&1; echo $? > /volume1/second.rc\n"
                       "cat /run/appliance/flash-control > /volume1/faults-after\n"
                       "echo clear > /run/appliance/flash-control\n"
                       "cp /tmp/update.progress /volume1/progress-after\n"
                       "cp /var/log/zoltupdate.log /volume1/log-after\n"
                       "ls /volume1/upd@te/b@ckup > /volume1/backup-after\n"
                       "touch /tmp/go\n"
                       "wait $first; echo $? > /volume1/first.rc\n");

    EXPECT_EQ(a.read("/volume1/second.rc"), "11\n");
    EXPECT_NE(a.read("/volume1/second.out").find("another update is running"), std::string::npos)
        << a.read("/volume1/second.out");
    EXPECT_EQ(a.read("/volume1/progress-after"), a.read("/volume1/progress-before"));
    EXPECT_EQ(a.read("/volume1/log-after"), a.read("/volume1/log-before"));
    EXPECT_NE(a.read("/volume1/backup-before"), "");
    EXPECT_EQ(a.read("/volume1/backup-after"), a.read("/volume1/backup-before"));
    const std::string faults = a.read("/volume1/faults-after");
    EXPECT_NE(faults.find("fail-ioctl any 1000"), std::string::npos) << faults;
    EXPECT_NE(faults.find("corrupt-read any 1000"), std::string::npos) << faults;
    EXPECT_FALSE(a.exists("/tmp/update.message"));

    EXPECT_EQ(a.read("/volume1/first.rc"), "0\n");
    EXPECT_EQ(progress(a), "R:0:");
    EXPECT_TRUE(chipHolds(a.chip(), kStandardImages));
}

// A stop asked for by SIGTERM, SIGHUP or SIGINT at several points of the run: in the flash
// stage it ends as a failed write (result 20) with the old firmware in place (written back
// when the write had begun) and the final progress line; from the configuration stage on,
// the update is completed first.
TEST(UpdateInterference, StopSignalsEndTheRunCleanly)
{
    struct Case {
        const char *name;
        const char *signal;
        // Where the signal comes: the Nth write (write or pwrite) of the updater to a file
        // (strace delivers it as that system call starts), or, when empty, from the
        // database start script.
        const char *file;
        int write;
        int result;
        const char *lastLine;
        const char *logLine;
    } cases[] = {
        // "A:10:", the line before the analysis
        {"analysis", "HUP", "/tmp/update.progress", 2, 20, "P:-20:", "Stop requested by SIGHUP: the flash has not been touched"},
        // "P:35:", while the partitions are saved with dd
        {"backup", "INT", "/tmp/update.progress", 8, 20, "P:-20:", "Stop requested by SIGINT: the flash has not been touched"},
        {"write", "TERM", "/dev/mtd2", 10, 20, "P:-20:", "Stop requested by SIGTERM: the written partitions are rolled back"},
        {"configuration", "TERM", "", 0, 0, "R:0:", "Congratulation!! The update has been completed!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance a("standard", {"FW_BUILD=880"});
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        std::string start = "env --default-signal ";  // (a background job of a shell would ignore SIGINT)
        if (*c.file) {
            // (a sanitizer build's leak check cannot run under ptrace: it is turned off there)
            start = "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -o /dev/null -P " + std::string(c.file) +
                    " -e trace=write,pwrite64 -e inject=write,pwrite64:signal=" + c.signal + ":when=" + std::to_string(c.write) + " " +
                    start;
        } else {
            databaseStartHook(a, "kill -" + std::string(c.signal) + " $(cat " + kRunLockFile + ")\n");
        }
        const std::string before = a.chip();
        runScenario(a, start + kUpdater + "; echo $? > /volume1/rc\n");
        EXPECT_EQ(a.read("/volume1/rc"), std::to_string(c.result) + "\n");
        EXPECT_EQ(progress(a), c.lastLine);
        EXPECT_TRUE(logHas(a, c.logLine)) << a.read("/var/log/zoltupdate.log");
        if (c.result == 0) {
            EXPECT_TRUE(chipHolds(a.chip(), kStandardImages));
        } else {
            EXPECT_TRUE(a.chip() == before);
            EXPECT_TRUE(logHas(a, "Failed to accomplish the update! (errno = 20)"));
        }
    }
}

// Links another user planted at the names the updater writes in /tmp, or files of their
// own there, are never written through or read: the updater puts its own files in their
// place, with lines that tell this run's result.
TEST(UpdateInterference, FilesPlantedInTmpAreReplacedNotWrittenThrough)
{
    const std::string shadow = "root:$1$abcdefgh$0123456789abcdefghijkl:14000:0:99999:7:::\n";
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "links to the account files" : "files of another user");
        Appliance a("standard", {"FW_BUILD=880"});
        bootNormally(a);
        a.write("/etc/shadow", shadow, 0600);
        a.write("/etc/passwd", passwd, 0644);
        if (links) {
            ASSERT_EQ(symlink("/etc/shadow", a.path("/tmp/update.progress").c_str()), 0);
            ASSERT_EQ(symlink("/etc/passwd", a.path("/tmp/update.message").c_str()), 0);
        } else {
            a.write("/tmp/update.progress", "R:0:      ", 0644);
            a.write("/tmp/update.message", "extramsg=\"all done\"\n", 0644);
        }
        for (const char *planted : {"/tmp/update.progress", "/tmp/update.message"})
            ASSERT_EQ(lchown(a.path(planted).c_str(), kOtherUser, kOtherUser), 0);
        // Too large for the system volume: the run ends in its analysis with result 16
        // and a status message.
        unpackPackage(a, versionFile(standardUnique(), 900, 2490176), kStandardImages);
        EXPECT_EQ(runUpdater(a), 16);
        EXPECT_EQ(a.read("/etc/shadow"), shadow);
        EXPECT_EQ(a.read("/etc/passwd"), passwd);
        // (Checked before reading: a link left there would be followed on this host.)
        ASSERT_TRUE(ownedByRoot(a, "/tmp/update.progress"));
        ASSERT_TRUE(ownedByRoot(a, "/tmp/update.message"));
        EXPECT_EQ(progress(a), "A:-16:");
        EXPECT_EQ(a.read("/tmp/update.message"),
                  "extramsg=\"System volume is insufficient to extract upgrade patch, please backup all files and "
                  "restore to factory default.\"\n");
    }
}

// Anyone who may read the progress file may lock it. A holder that never lets go makes
// the run drop its progress lines, but not its final line: a failed run does not leave
// the "R:0:" of the update before.
TEST(UpdateInterference, LockHolderCannotLeaveAStaleLine)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    a.write("/tmp/update.progress", "R:0:      ", 0644);
    unpackPackage(a, versionFile(standardUnique(), 600), kStandardImages);  // refused: not newer
    const int holder = open(a.path("/tmp/update.progress").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    EXPECT_EQ(runUpdater(a), 10);
    close(holder);
    EXPECT_EQ(progress(a), "A:-10:");
}

// The backup, every copy and the directory that names them, is on disk before the flash
// stage erases its first block: a power cut in the write stage leaves the next run a
// backup to write back. Only the kernel can tell, so the run goes under strace.
TEST(UpdateInterference, BackupIsOnDiskBeforeTheFirstErase)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    runScenario(a, std::string("ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -f -qq -y -o /volume1/trace ") +
                       "-e trace=fsync,fdatasync,ioctl " + kUpdater + "; echo $? > /volume1/rc\n");
    EXPECT_EQ(a.read("/volume1/rc"), "0\n");
    const std::string backup = std::string(kPackageDir) + "/b@ckup";
    int line = 0, copies = 0, lastCopy = -1, directory = -1, firstErase = -1;
    std::istringstream trace(a.read("/volume1/trace"));
    for (std::string text; std::getline(trace, text); ++line) {
        if (firstErase < 0 && text.find("MEMERASE") != std::string::npos) firstErase = line;
        const size_t close = text.rfind(')');
        if (text.find("sync(") == std::string::npos || close == std::string::npos ||
            text.find("= 0", close) == std::string::npos)
            continue;
        if (text.find("<" + backup + "/") != std::string::npos) {
            ++copies;
            lastCopy = line;
        } else if (text.find("<" + backup + ">") != std::string::npos) {
            directory = line;
        }
    }
    EXPECT_GE(copies, 3);
    EXPECT_GT(directory, lastCopy);
    EXPECT_GT(firstErase, directory);
}
