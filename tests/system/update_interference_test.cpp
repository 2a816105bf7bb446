// What others on the appliance can do to an update run: start a second updater, ask the
// run to stop with a signal, plant links or files of their own at the names the updater
// writes in /tmp, or hold the progress file's lock. The updater is started as the front
// end starts it; scenarios with several processes run as one shell script inside the
// appliance.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "update_package.h"

using namespace zolt::systest;

namespace {

constexpr const char *kScenario = "/volume1/scenario.sh";
constexpr const char *kUpdater = "/volume1/upd@te/updater";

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
        // The progress lines (a shell pattern) at which the updater is stopped and
        // signalled; empty when a hook of the run sends the signal.
        const char *progressAt;
        int result;
        const char *lastLine;
        const char *logLine;
    } cases[] = {
        {"analysis", "HUP", "", 20, "P:-20:", "Stop requested by SIGHUP: the flash has not been touched"},
        {"backup", "INT", "P:[345][05]:*", 20, "P:-20:", "Stop requested by SIGINT: the flash has not been touched"},
        {"write", "TERM", "P:[789][0-9]:*", 20, "P:-20:", "Stop requested by SIGTERM: the written partitions are rolled back"},
        {"configuration", "TERM", "", 0, "R:0:", "Congratulation!! The update has been completed!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // The analysis stage is stepped into through the partitioning tool of a device
        // without RAID, which it asks for the size of the system partition.
        std::vector<std::string> settings = {"FW_BUILD=880"};
        if (name == "analysis") settings.insert(settings.end(), {"RAID=none", "RAID_MEMBERS=", "SUPPORT_RAID=no"});
        Appliance a("standard", settings);
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        const std::string sendSignal =
            waitFor("/volume1/updater.pid") + "kill -" + c.signal + " $(cat /volume1/updater.pid)\n";
        if (name == "analysis")
            a.fixture("/sbin/sfdisk", "#!/bin/sh\n" + sendSignal +
                                          "case \"$3\" in\n"
                                          "  -N1) echo '/dev/hda1 63 - 530082 83 Linux' ;;\n"
                                          "  -N3) echo '/dev/hda3 1333332 - 1000000 83 Linux' ;;\n"
                                          "esac\n");
        if (name == "configuration") databaseStartHook(a, sendSignal);
        std::string watch;
        if (*c.progressAt) {
            // Polls the progress file; once it shows the stage, the updater is stopped,
            // where it stands is noted, and it gets the signal as it goes on.
            const std::string at = c.progressAt;
            watch = "line=\n"
                    "while kill -0 $pid 2>/dev/null; do\n"
                    "  read -r line < /tmp/update.progress 2>/dev/null || :\n"
                    "  case \"$line\" in " + at + ")\n"
                    "    kill -STOP $pid; read -r line < /tmp/update.progress || :; echo \"$line\" > /volume1/stopped-at\n"
                    "    kill -" + c.signal + " $pid; kill -CONT $pid; break ;;\n"
                    "  esac\n"
                    "done\n";
        }
        const std::string before = a.chip();
        // Started with every signal at its default action (a background job of a shell
        // would ignore SIGINT).
        runScenario(a, std::string("env --default-signal ") + kUpdater +
                           " & pid=$!\necho $pid > /volume1/updater.pid\n" + watch +
                           "wait $pid; echo $? > /volume1/rc\n");
        if (*c.progressAt) {
            // The updater was stopped inside the stage the case is about.
            std::string stoppedAt = a.read("/volume1/stopped-at");
            stoppedAt = stoppedAt.substr(0, stoppedAt.find('\n'));
            EXPECT_EQ(shell("case '" + stoppedAt + "' in " + c.progressAt + ") exit 0 ;; esac; exit 1"), 0) << stoppedAt;
        }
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
