// The user database shared by several processes: creations under the lock are never lost,
// and a writer killed in the middle of a dump leaves every account file whole.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/bdb.h>
#include <zolt/error.h>
#include <zolt/lock.h>
#include <zolt/user.h>

#include "account_fixture.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Creates one user under the exclusive user lock, the way user administration does.
// 0, or the step that failed.
int createLocked(const std::string &name)
{
    // Each attempt at the exclusive password lock passes 5 as its second argument. After 12 failed
    // attempts the function gives up with step 2, without having touched the database.
    int waits = 0;
    while (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) != 0)
        if (++waits == 12) return 2;
    // Step codes: 3 means the database did not open, 4 no free uid, 5 the record could not be
    // built or stored, 6 the uid marker or dump failed, 0 success. A failed unlock returns 7
    // instead of any of these.
    int result = 3;
    if (ZOLTUSERDB *db = ZOLTUserDBOpen()) {
        ZOLTUSER *user = nullptr;
        // The free uid is taken, recorded and dumped all under the same lock, so no other process
        // can pick the same uid in between.
        const int uid = ZOLTUserGetFreeUid(db);
        const int32_t current = uid;
        if (uid < 0) result = 4;
        else if (ZOLTUserAlloc(&user, name.c_str(), "pw", uid, -1, "", "", "", nullptr) != 0 ||
                 ZOLTUserDBSet(db, nullptr, 0, user) != 0)
            result = 5;
        else if (ZOLTBDbSet(db->pPWDUID, "#CURRENT_UID", 12, &current, sizeof current) != 0 || ZOLTUserDBDump(db) != 0)
            result = 6;
        else
            result = 0;
        free(user);
        ZOLTUserDBClose(db);
    }
    // The lock is released on every path that reached the database, including failures, so one
    // failing child cannot stall the others.
    if (SLIBFileUnlock(SLIB_LOCK_PW) != 0) return 7;
    return result;
}

// Splits on '\n' and keeps only complete lines. For "a\nb" the result is {"a"}: start ends at 2
// against a size of 3, so the expectation reports a cut-off last line.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "a file ends in the middle of a line";
    return out;
}

// The names of an account file (the text before the first colon of each account line).
std::set<std::string> names(const std::string &path)
{
    // Empty lines and '#' lines are skipped. A line with no colon gives find npos, so the whole
    // line counts as the name.
    std::set<std::string> out;
    for (const std::string &line : lines(readFile(path)))
        if (!line.empty() && line[0] != '#') out.insert(line.substr(0, line.find(':')));
    return out;
}

// Colons plus one. For example, "root:x:0:0::/root:/bin/sh" has six colons and so seven fields.
int fieldCount(const std::string &line) { return static_cast<int>(std::count(line.begin(), line.end(), ':')) + 1; }

TEST(AccountStress, CreationsFromSeveralProcessesAreNeverLost)
{
    installAccounts();
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    // 4 processes × 50 users gives 200 creations, all of which must appear in every file.
    constexpr int kProcesses = 4, kUsers = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p)
        children.push_back(startChild([p] {
            for (int i = 0; i < kUsers; ++i)
                if (const int step = createLocked("p" + std::to_string(p) + "u" + std::to_string(i))) return step;
            return 0;
        }));
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);

    // Taking the 200 new names away must leave the 7 passwd entries the fixture installed.
    // Otherwise a creation was lost or duplicated.
    const size_t before = names("/etc/passwd").size() - kProcesses * kUsers;
    EXPECT_EQ(before, 7u);
    for (const char *path : {"/etc/passwd", "/etc/shadow"}) EXPECT_EQ(names(path).size(), 7u + kProcesses * kUsers) << path;
    // The counts show that smbpasswd has two fewer entries than passwd and that zoltuser.conf
    // holds 2 fixture entries. The local total is 5 plus the 200 new users.
    EXPECT_EQ(names("/usr/zolt/etc/private/smbpasswd").size(), 5u + kProcesses * kUsers);
    EXPECT_EQ(names("/etc/zoltuser.conf").size(), 2u + kProcesses * kUsers);
    EXPECT_EQ(ZOLTUserTotalNum(ZOLT_USER_LOCAL), 5 + kProcesses * kUsers);
    std::set<std::string> uids;
    // Each line is keyed by its text from the second colon on, which starts with the uid field.
    // Two entries with equal keys leave the set smaller than the line count.
    for (const std::string &line : lines(readFile("/etc/passwd"))) uids.insert(line.substr(line.find(':', line.find(':') + 1)));
    EXPECT_EQ(uids.size(), 7u + kProcesses * kUsers) << "two users got the same uid";
}

TEST(AccountStress, KilledDumpLeavesWholeFilesAndTheNextOpenRebuilds)
{
    installAccounts();
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);
    // A fixed seed makes the kill delays the same on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(42);
    for (int round = 0; round < 12; ++round) {
        // The writer creates users until a step fails. Normally it is killed first, at a random
        // point that may fall inside a dump.
        const pid_t writer = startChild([round] {
            for (int i = 0;; ++i)
                if (createLocked("k" + std::to_string(round) + "x" + std::to_string(i)) != 0) return 1;
        });
        // The delay ranges from 2,000 to 41,999 microseconds (2000 + 0…39999).
        usleep(2000 + random() % 40000);
        kill(writer, SIGKILL);
        // The expectation takes -1 as waitChild's result for a child ended by SIGKILL, which also
        // shows the writer had not quit on its own.
        EXPECT_EQ(waitChild(writer), -1);
        // Every line must have the full field count (7, 9 and 7), and lines() also flags a file
        // that ends mid-line. Together these show that no file was left half-written.
        for (const std::string &line : lines(readFile("/etc/passwd"))) EXPECT_EQ(fieldCount(line), 7) << line;
        for (const std::string &line : lines(readFile("/etc/shadow"))) EXPECT_EQ(fieldCount(line), 9) << line;
        for (const std::string &line : lines(readFile("/usr/zolt/etc/private/smbpasswd"))) EXPECT_EQ(fieldCount(line), 7) << line;
        // Stops at the first damaged round so that later rounds do not pile failures on top of it.
        if (HasFailure()) return;
    }
    // The next writer works on a cache rebuilt from the files as they are, and its dump
    // brings the four files together again.
    ASSERT_EQ(runInChild([] { return createLocked("after"); }), 0);
    EXPECT_EQ(names("/etc/passwd"), names("/etc/shadow"));
    std::set<std::string> smb = names("/usr/zolt/etc/private/smbpasswd");
    // root and smmsp are added because smbpasswd has no entries for them. After that, passwd must
    // match smbpasswd name for name.
    for (const char *system : {"root", "smmsp"}) smb.insert(system);
    EXPECT_EQ(names("/etc/passwd"), smb);
    EXPECT_EQ(ZOLTUserTotalNum(ZOLT_USER_LOCAL) + 2, static_cast<int>(names("/etc/passwd").size()));
}

}  // namespace
