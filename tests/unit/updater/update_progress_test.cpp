// The progress file, the status message file and the update log as the front end sees them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "progress.h"
#include "progress_hold.h"
#include "test_support.h"
#include "update_log.h"

using namespace zolt::test;

namespace {

// What a reader of the progress file takes: the letter and the value up to the second colon.
std::pair<char, int> readProgress()
{
    std::string s = readFile(UPDT_PROGRESS_FILE);
    size_t second = s.find(':', 2);
    return {s.at(0), std::stoi(s.substr(2, second - 2))};
}

class UpdateLog : public ::testing::Test {
protected:
    void SetUp() override { mkdir("/var/log", 0755); }
};

}  // namespace

TEST(Progress, RewritesFromTheStartLeavingTheTailOfALongerLine)
{
    unlink(UPDT_PROGRESS_FILE);
    EXPECT_EQ(UPDTUpdateProgress('P', 100), 0);  // creates the file
    EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:100:      ");
    EXPECT_EQ(UPDTUpdateProgress('C', 0), 0);
    EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "C:0:        ");
    EXPECT_EQ(readProgress(), std::make_pair('C', 0));
    EXPECT_EQ(UPDTUpdateProgress('A', -12), 0);
    EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:-12:      ");
    EXPECT_EQ(readProgress(), std::make_pair('A', -12));
}

TEST(Progress, HeldLockDropsTheLineAndAFreedOneIsTaken)
{
    ASSERT_EQ(UPDTUpdateProgress('P', 20), 0);
    {
        // A reader that keeps the file locked past the whole retry window.
        zolt::UniqueFd reader(open(UPDT_PROGRESS_FILE, O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(reader.get(), LOCK_EX), 0);
        EXPECT_EQ(UPDTUpdateProgress('P', 30), UPDT_WLF_LOCK);
        EXPECT_EQ(UPDTWriteLockedFile(UPDT_PROGRESS_FILE, "X", 0), UPDT_WLF_LOCK);
        EXPECT_EQ(readProgress(), std::make_pair('P', 20));
    }
    EXPECT_EQ(UPDTUpdateProgress('P', 35), 0);
    EXPECT_EQ(readProgress(), std::make_pair('P', 35));
}

// What another user may leave at the progress file's name: it is refused for writing in
// place, and a progress line replaces it with the updater's own file, the target untouched.
TEST(Progress, ForeignEntriesAreReplacedNeverWrittenThrough)
{
    const std::string target = makeTempDir() + "/shadow";
    const std::vector<std::pair<const char *, std::function<void()>>> plants = {
        {"link", [&] { ASSERT_EQ(symlink(target.c_str(), UPDT_PROGRESS_FILE), 0); }},
        {"second name", [&] { ASSERT_EQ(link(target.c_str(), UPDT_PROGRESS_FILE), 0); }},
        {"file of another user",
         [&] {
             writeFile(UPDT_PROGRESS_FILE, "R:0:      ");
             ASSERT_EQ(chown(UPDT_PROGRESS_FILE, 1000, 1000), 0);
         }},
        {"fifo", [&] { ASSERT_EQ(mkfifo(UPDT_PROGRESS_FILE, 0666), 0); }},
    };
    for (const auto &[name, plant] : plants) {
        SCOPED_TRACE(name);
        writeFile(target, "root:secret:\n", 0600);
        unlink(UPDT_PROGRESS_FILE);
        plant();
        EXPECT_EQ(UPDTWriteLockedFile(UPDT_PROGRESS_FILE, "X", 1), UPDT_WLF_OPEN);
        EXPECT_EQ(UPDTUpdateProgress('A', 10), 0);
        EXPECT_EQ(readFile(target), "root:secret:\n");
        struct stat st;
        ASSERT_EQ(lstat(UPDT_PROGRESS_FILE, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:10:      ");
        EXPECT_EQ(UPDTUpdateProgress('A', 100), 0);  // now its own: written in place
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:100:      ");
    }
}

// A line that must be seen is never dropped for a held lock: the holder keeps the old file.
TEST(Progress, ForcedLineReplacesAHeldFile)
{
    ASSERT_EQ(UPDTUpdateProgress('R', 0), 0);
    zolt::UniqueFd holder(open(UPDT_PROGRESS_FILE, O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(holder.get(), LOCK_SH), 0);
    EXPECT_EQ(UPDTUpdateProgress('A', 10), UPDT_WLF_LOCK);
    EXPECT_EQ(UPDTUpdateProgressForced('A', -10), 0);
    EXPECT_EQ(readProgress(), std::make_pair('A', -10));
}

// The write stage keeps the file open through its values. A reader still finds each value
// at the name, whatever happened to the file there meanwhile, and nothing is written
// through a link or a second name.
TEST(Progress, HeldFileFollowsWhatTheNameHolds)
{
    const std::string dir = makeTempDir();
    const std::string target = dir + "/shadow";
    const std::vector<std::pair<const char *, std::function<void()>>> disturbances = {
        {"nothing", [] {}},
        {"removed", [] { ASSERT_EQ(unlink(UPDT_PROGRESS_FILE), 0); }},
        {"replaced by a rename",
         [&] {
             writeFile(dir + "/new", "R:0:      ");
             ASSERT_EQ(rename((dir + "/new").c_str(), UPDT_PROGRESS_FILE), 0);
         }},
        {"replaced by a link",
         [&] {
             ASSERT_EQ(unlink(UPDT_PROGRESS_FILE), 0);
             ASSERT_EQ(symlink(target.c_str(), UPDT_PROGRESS_FILE), 0);
         }},
        {"given a second name", [&] { ASSERT_EQ(link(UPDT_PROGRESS_FILE, target.c_str()), 0); }},
    };
    for (const auto &[name, disturb] : disturbances) {
        SCOPED_TRACE(name);
        unlink(target.c_str());
        writeFile(target, "root:secret:\n", 0600);
        ASSERT_EQ(UPDTUpdateProgress('P', 100), 0);
        const updt::ProgressFileHold hold;
        EXPECT_EQ(UPDTUpdateProgress('P', 61), 0);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:61:       ");  // the tail of the longer line stays
        if (std::string(name) == "given a second name") unlink(target.c_str());
        disturb();
        EXPECT_EQ(UPDTUpdateProgress('P', 70), 0);
        struct stat st;
        ASSERT_EQ(lstat(UPDT_PROGRESS_FILE, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1);
        EXPECT_EQ(readProgress(), std::make_pair('P', 70));
        EXPECT_EQ(UPDTUpdateProgress('P', 71), 0);
        EXPECT_EQ(readProgress(), std::make_pair('P', 71));
        if (std::string(name) == "given a second name") {
            EXPECT_EQ(readFile(target), "P:61:       ");  // the old file, no longer written
        } else {
            EXPECT_EQ(readFile(target), "root:secret:\n");
        }
    }
    unlink(target.c_str());
}

// A value dropped for a held lock is written once the lock is free, even when it repeats
// the value before it; a forced line replaces the held file, and the values after it go
// to the new file.
TEST(Progress, HeldFileKeepsTheLockDiscipline)
{
    ASSERT_EQ(UPDTUpdateProgress('P', 60), 0);
    const updt::ProgressFileHold hold;
    EXPECT_EQ(UPDTUpdateProgress('P', 61), 0);
    {
        zolt::UniqueFd reader(open(UPDT_PROGRESS_FILE, O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(flock(reader.get(), LOCK_SH), 0);
        EXPECT_EQ(UPDTUpdateProgress('P', 62), UPDT_WLF_LOCK);
        EXPECT_EQ(readProgress(), std::make_pair('P', 61));
    }
    EXPECT_EQ(UPDTUpdateProgress('P', 62), 0);
    EXPECT_EQ(readProgress(), std::make_pair('P', 62));

    zolt::UniqueFd holder(open(UPDT_PROGRESS_FILE, O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(flock(holder.get(), LOCK_SH), 0);
    EXPECT_EQ(UPDTUpdateProgressForced('P', -20), 0);
    EXPECT_EQ(readProgress(), std::make_pair('P', -20));
    EXPECT_EQ(UPDTUpdateProgress('P', 63), 0);  // the new file is not locked
    EXPECT_EQ(readProgress(), std::make_pair('P', 63));
}

TEST(Progress, UnwritablePlaceGivesOpenFailure)
{
    EXPECT_EQ(UPDTWriteLockedFile("/tmp/no-such-dir/progress", "P:0:", 1), UPDT_WLF_OPEN);
    EXPECT_EQ(UPDTWriteLockedFile(nullptr, "P:0:", 1), UPDT_WLF_OPEN);
}

TEST(StatusMessage, SetsTheQuotedKey)
{
    unlink(UPDT_MESSAGE_FILE);
    ASSERT_EQ(UPDTStatusMessageSet(UPDT_MSG_REBOOT_NOW), 1);
    EXPECT_EQ(readFile(UPDT_MESSAGE_FILE), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
    ASSERT_EQ(UPDTStatusMessageSet(UPDT_MSG_REBOOT_FIRST), 1);
    EXPECT_EQ(readFile(UPDT_MESSAGE_FILE),
              "extramsg=\"To perform upgrade task, you have to REBOOT your Disk Stovern first.\"\n");
}

// A link at the message file's name is replaced, never followed; the updater's own file
// keeps its other keys.
TEST(StatusMessage, LinkIsReplacedOwnFileKeepsItsKeys)
{
    const std::string target = makeTempDir() + "/passwd";
    writeFile(target, "root:x:0:0::/:/bin/sh\n");
    unlink(UPDT_MESSAGE_FILE);
    ASSERT_EQ(symlink(target.c_str(), UPDT_MESSAGE_FILE), 0);
    ASSERT_EQ(UPDTStatusMessageSet(UPDT_MSG_REBOOT_NOW), 1);
    EXPECT_EQ(readFile(target), "root:x:0:0::/:/bin/sh\n");
    EXPECT_EQ(readFile(UPDT_MESSAGE_FILE), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");

    writeFile(UPDT_MESSAGE_FILE, "shown=\"yes\"\n");
    ASSERT_EQ(UPDTStatusMessageSet(UPDT_MSG_REBOOT_FIRST), 1);
    EXPECT_EQ(readFile(UPDT_MESSAGE_FILE),
              "shown=\"yes\"\nextramsg=\"To perform upgrade task, you have to REBOOT your Disk Stovern first.\"\n");
}

TEST_F(UpdateLog, AppendsDatedLines)
{
    writeFile(UPDT_LOG_FILE, "old\n");
    UPDTLogWrite("Start of the update...");
    UPDTLogWrite(nullptr);
    UPDTLogWrite("second");
    std::string log = readFile(UPDT_LOG_FILE);
    ASSERT_EQ(log.substr(0, 4), "old\n");
    std::string first = log.substr(4, log.find('\n', 4) - 4);
    // "YYYY/MM/DD hh:mm:ss<TAB>message"
    ASSERT_EQ(first.size(), 19 + 1 + 22u) << first;
    for (size_t pos : {4u, 7u}) EXPECT_EQ(first[pos], '/');
    EXPECT_EQ(first[10], ' ');
    for (size_t pos : {13u, 16u}) EXPECT_EQ(first[pos], ':');
    EXPECT_EQ(first.substr(19), "\tStart of the update...");
    EXPECT_EQ(log.substr(log.size() - 8), "\tsecond\n");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

TEST_F(UpdateLog, SizeCheckEmptiesOnlyALogAboveTheLimit)
{
    struct Case {
        size_t size;
        size_t after;
    } cases[] = {{0, 0}, {9999, 9999}, {10000, 10000}, {10001, 0}, {200000, 0}};
    for (const Case &c : cases) {
        writeFile(UPDT_LOG_FILE, std::string(c.size, 'x'));
        UPDTLogSizeCheck();
        EXPECT_EQ(readFile(UPDT_LOG_FILE).size(), c.after) << c.size;
    }
    unlink(UPDT_LOG_FILE);
    UPDTLogSizeCheck();
    EXPECT_FALSE(fileExists(UPDT_LOG_FILE));
}
