// The account files and caches under races and crashes: a finished change survives another
// set's cache build, a source replaced within the second of the last dump is seen, and a
// dump killed before any of its renames leaves every account whole (the old or the new
// version of the whole change, never a mix).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/lock.h>
#include <zolt/user.h>

#include "account_fixture.h"
#include "kill_point.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// The names of an account file (the text before the first colon of each account line).
std::set<std::string> names(const std::string &path)
{
    std::set<std::string> out;
    const std::string text = readFile(path);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start && text[start] != '#') out.insert(text.substr(start, text.find(':', start) - start));
    return out;
}

bool userExists(const char *name)
{
    ZOLTUSER *user = nullptr;
    const int result = ZOLTUserGet(name, &user);
    free(user);
    return result == 0;
}

bool groupExists(const char *name)
{
    ZOLTGROUP *group = nullptr;
    const int result = ZOLTGroupGet(name, &group);
    free(group);
    return result == 0;
}

// Sets alice's password texts through the public call, which dumps the user set.
int setAlicePassword(const char *encrypted)
{
    ZOLTUSER *alice = nullptr;
    if (ZOLTUserAlloc(&alice, "alice", "", 1026, 100, "", "", "", nullptr) != 0) return -1;
    const char *lm = "AAD3B435B51404EEAAD3B435B51404EE", *nt = "31D6CFE0D16AE931B73C59D7E0C089C0";
    const int result = ZOLTUserSetPasswd(&alice, &encrypted, &lm, &nt, 1);
    free(alice);
    return result;
}

ino_t inodeOf(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// A user writer holding the user lock has marked the set and made its change; meanwhile
// another process builds the group cache, which reads the user set without holding the
// user lock. The writer's finished change must stay: the group build may not swap in a
// user set made from the text files that do not have the change yet.
TEST(AccountCrash, FinishedUserChangeSurvivesAGroupCacheBuild)
{
    installAccounts();
    ASSERT_TRUE(userExists("alice"));  // the caches are built and current
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t writer = startChild([&] {
        if (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) != 0) return 2;
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ZOLTUSER *user = nullptr;
        if (!db || ZOLTUserAlloc(&user, "lost1", "pw", ZOLTUserGetFreeUid(db), -1, "", "", "", nullptr) != 0 ||
            ZOLTUserDBSet(db, nullptr, 0, user) != 0)
            return 3;
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) return 4;
        const int dumped = ZOLTUserDBDump(db);
        ZOLTUserDBClose(db);
        free(user);
        return dumped == 0 && SLIBFileUnlock(SLIB_LOCK_PW) == 0 ? 0 : 5;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const ino_t liveUserSet = inodeOf("/tmp/.db.user.name.0942");
    for (const char *suffix : {".name.0942", ".id.0942", ".desc.0942"}) unlink((std::string("/tmp/.db.group") + suffix).c_str());
    ZOLTGROUP *staff = nullptr;
    ASSERT_EQ(ZOLTGroupGet("staff", &staff), 0) << std::hex << SLIBErrorGet();
    EXPECT_STREQ(staff->ppMembers[0], "alice");
    free(staff);
    EXPECT_EQ(inodeOf("/tmp/.db.user.name.0942"), liveUserSet) << "the user set was swapped under its writer";
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(waitChild(writer), 0);

    EXPECT_TRUE(names("/etc/passwd").count("lost1"));
    EXPECT_TRUE(userExists("lost1"));
    ASSERT_EQ(setAlicePassword("$1$zz$0123456789abcdefghijkl"), 0);
    EXPECT_TRUE(names("/etc/passwd").count("lost1")) << "the next dump dropped the finished change";
    EXPECT_TRUE(names("/etc/shadow").count("lost1"));
}

// Another program replaces a source within the same second as the library's last dump
// (the whole-second time is even forced equal): its version is still told apart.
TEST(AccountCrash, SourceChangedWithinTheSecondOfTheLastDumpIsSeen)
{
    const std::string zedPasswd = "zed:x:1040:100::/var/services/homes/zed:/bin/sh\n";
    const std::string zedShadow = "zed:$1$zz$0123456789abcdefghijkl:19000:0:99999:7:::\n";
    struct Case {
        const char *name;
        bool inPlace;  // appended to the same file, else a new file renamed over it
    };
    for (const Case &c : {Case{"replaced by rename", false}, Case{"appended in place", true}}) {
        SCOPED_TRACE(c.name);
        installAccounts();
        ASSERT_EQ(setAlicePassword("$1$aa$0123456789abcdefghijkl"), 0);
        for (const auto &[path, line] : {std::pair{std::string("/etc/passwd"), zedPasswd}, std::pair{std::string("/etc/shadow"), zedShadow}}) {
            struct stat before;
            ASSERT_EQ(stat(path.c_str(), &before), 0);
            const std::string written = c.inPlace ? path : path + ".other";
            const int fd = c.inPlace ? open(path.c_str(), O_WRONLY | O_APPEND) : open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            const std::string text = c.inPlace ? line : readFile(path) + line;
            ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
            if (!c.inPlace) {
                ASSERT_EQ(rename(written.c_str(), path.c_str()), 0);
            }
        }
        EXPECT_TRUE(userExists("zed"));
        ASSERT_EQ(setAlicePassword("$1$bb$0123456789abcdefghijkl"), 0);
        EXPECT_TRUE(names("/etc/passwd").count("zed")) << "the dump dropped the other program's line";
    }
}

// ---- A dump killed before each of its renames ----

// Deletes carol, renames alice to alicia with a new password and creates dave, in one
// dump, under the user lock.
int changeUsers()
{
    if (ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_EX, 5) != 0) return 2;
    ZOLTUSERDB *db = ZOLTUserDBOpen();
    if (!db) return 3;
    ZOLTUSER *alicia = nullptr, *dave = nullptr;
    int result = 4;
    const int uid = ZOLTUserGetFreeUid(db);
    if (ZOLTUserDBDelete(db, "CAROL") == 0 &&
        ZOLTUserAlloc(&alicia, "alicia", "newpw", 1026, 100, "", "", "", nullptr) == 0 &&
        ZOLTUserDBSet(db, "ALICE", 5, alicia) == 0 && ZOLTUserAlloc(&dave, "dave", "pw", uid, 100, "", "", "", nullptr) == 0 &&
        ZOLTUserDBSet(db, nullptr, 0, dave) == 0 && ZOLTUserDBDump(db) == 0)
        result = 0;
    free(alicia);
    free(dave);
    ZOLTUserDBClose(db);
    (void)SLIBFileUnlock(SLIB_LOCK_PW);
    return result;
}

// Renames staff to team and deletes staffers, in one dump, under the group lock.
int changeGroups()
{
    if (ErrSLIBFileLock(SLIB_LOCK_GR | SLIB_LOCK_EX, 5) != 0) return 2;
    ZOLTGROUPDB *db = ZOLTGroupDBOpen();
    if (!db) return 3;
    ZOLTGROUP *team = nullptr;
    const char *members[] = {"alice", "Bob", nullptr};
    int result = 4;
    if (ZOLTGroupAlloc2(&team, "team", 65536, members) == 0 && ZOLTGroupDBSet(db, "STAFF", 5, team) == 0 &&
        ZOLTGroupDBDelete(db, "STAFFERS", 8) == 0 && ZOLTGroupDBDump(db) == 0)
        result = 0;
    free(team);
    ZOLTGroupDBClose(db);
    (void)SLIBFileUnlock(SLIB_LOCK_GR);
    return result;
}

// Nothing of a dump is left beside the account files once the next holder has settled.
void expectNoLeftovers()
{
    for (const std::string &dir : {std::string("/etc"), std::string("/usr/zolt/etc/private")})
        for (const std::string &name : listDir(dir))
            EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find("_tmp") == std::string::npos &&
                        name.find("commit") == std::string::npos)
                << dir << "/" << name;
}

void expectUsers(bool changed)
{
    const std::set<std::string> system = {"root", "smmsp"};
    std::set<std::string> expected = {"root", "smmsp", "admin", "guest", "Bob"};
    for (const char *name : changed ? std::vector<const char *>{"alicia", "dave"} : std::vector<const char *>{"alice", "carol"})
        expected.insert(name);
    for (const char *name : {"alice", "carol", "alicia", "dave"}) EXPECT_EQ(userExists(name), expected.count(name) == 1) << name;
    EXPECT_EQ(names("/etc/passwd"), expected);
    EXPECT_EQ(names("/etc/shadow"), expected);
    std::set<std::string> smb;
    for (const std::string &name : expected)
        if (!system.count(name)) smb.insert(name);
    EXPECT_EQ(names("/usr/zolt/etc/private/smbpasswd"), smb);
    char lm[33], nt[33];
    ASSERT_EQ(ZOLTUserGetSmbPasswd(changed ? "alicia" : "alice", lm, 33, nt, 33), 0);
    // NT("newpw") differs from the fixture's NT("geheim").
    EXPECT_EQ(std::string(nt) == "C2AE1FE6E648846352453E816F2AEB93", !changed);
}

void expectGroups(bool changed)
{
    for (const char *name : {"staff", "staffers", "team"})
        EXPECT_EQ(groupExists(name), changed ? std::string(name) == "team" : std::string(name) != "team") << name;
    const std::set<std::string> groups = changed ? std::set<std::string>{"root", "smmsp", "users", "team"}
                                                 : std::set<std::string>{"root", "smmsp", "users", "staff", "staffers"};
    EXPECT_EQ(names("/etc/group"), groups);
    const std::set<std::string> descs = changed ? std::set<std::string>{"team"} : std::set<std::string>{"staff", "staffers"};
    EXPECT_EQ(names("/etc/group_desc"), descs);
}

// Killed before the commit record arrives, the dump never happened; killed before any
// rename after it, the next holder of the lock finishes it. Either way every account is
// whole in every file and nothing of the dump stays behind.
TEST(AccountCrash, DumpKilledBeforeEachRenameLeavesTheOldOrTheNewAccounts)
{
    struct Case {
        const char *set;
        int renames;  // the commit record's, then one per file
        int (*change)();
        void (*expect)(bool);
    };
    for (const Case &c : {Case{"users", 5, changeUsers, expectUsers}, Case{"groups", 3, changeGroups, expectGroups}}) {
        for (int kill = 1; kill <= c.renames; ++kill) {
            SCOPED_TRACE(std::string(c.set) + ": killed before rename " + std::to_string(kill));
            installAccounts();
            ASSERT_TRUE(userExists("admin") && groupExists("users"));
            ASSERT_EQ(runInChild([&] {
                          killAtCall(kKillRename, kill, "/tmp/");
                          return c.change();
                      }),
                      -1);
            c.expect(kill > 1);
            expectNoLeftovers();
        }
    }
}

}  // namespace
