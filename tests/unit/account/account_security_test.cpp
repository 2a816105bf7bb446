// The account databases against hostile input: entries other users plant at the cache
// paths in /tmp, names in another Unicode normal form, and password changes that must leave
// the rest of an account alone.
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "account_fixture.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// The same id serves as both the uid and the gid of the unprivileged child.
constexpr uid_t kNobody = 65534;

// Each test starts from a freshly installed set of fixture accounts.
class AccountSecurityTest : public ::testing::Test {
protected:
    void SetUp() override { installAccounts(); }
};

// Only the first match is replaced; if the text is missing, a failure is recorded and the text
// comes back unchanged.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Runs body as another, unprivileged user; its exit status.
int asOtherUser(const std::function<int()> &body)
{
    // Supplementary groups and the gid are dropped before the uid, since a process that has given
    // up root can no longer change its groups; 99 marks a failed drop and stays apart from body's
    // own codes.
    return runInChild([&] {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            return 99;
        return body();
    });
}

// Something another user leaves at a cache path before the library makes its file.
struct Plant {
    const char *what;
    // make returns whether the plant could be made; victim is the file that links point at.
    std::function<bool(const std::string &path, const std::string &victim)> make;
};

const std::vector<Plant> kPlants = {
    {"empty directory", [](const std::string &p, const std::string &) { return mkdir(p.c_str(), 0777) == 0; }},
    {"directory with a link and a tree",
     [](const std::string &p, const std::string &victim) {
         // The directory holds a link to the victim and a nested link to /etc, so any removal that
         // followed links would damage files outside /tmp.
         return mkdir(p.c_str(), 0777) == 0 && symlink(victim.c_str(), (p + "/link").c_str()) == 0 &&
                mkdir((p + "/sub").c_str(), 0777) == 0 && symlink("/etc", (p + "/sub/etc").c_str()) == 0;
     }},
    {"link to a file", [](const std::string &p, const std::string &victim) { return symlink(victim.c_str(), p.c_str()) == 0; }},
    {"file", [](const std::string &p, const std::string &) {
         // The file is world-writable and 8192 bytes long, so any reuse of its content would show.
         writeFile(p, std::string(8192, 'x'), 0666);
         return true;
     }},
    {"fifo", [](const std::string &p, const std::string &) { return mkfifo(p.c_str(), 0666) == 0; }},
};

TEST_F(AccountSecurityTest, EntriesPlantedAtCachePathsDoNotStopTheDatabases)
{
    // The victim lives in /etc, and its content is checked as unchanged after every plant.
    const std::string victim = "/etc/victim";
    writeFile(victim, "precious\n");
    struct Set {
        const char *path;
        std::function<bool()> use;
    } sets[] = {
        {"/tmp/.db.user.name.0942", [] {
             ZOLTUSER *user = nullptr;
             const bool ok = ZOLTUserGet("alice", &user) == 0 && std::string(user->szName) == "alice";
             free(user);
             return ok;
         }},
        {"/tmp/.db.user.shadow.0942", [] {
             ZOLTUSER *user = nullptr;
             const bool ok = ZOLTUserGet("Bob", &user) == 0 && std::string(user->szPasswd) == "$1$gh$0123456789abcdefghijkl";
             free(user);
             return ok;
         }},
        {"/tmp/.db.group.id.0942", [] {
             ZOLTGROUP *group = nullptr;
             const bool ok = ZOLTGroupGet("staff", &group) == 0 && group->gid == 65536;
             free(group);
             return ok;
         }},
        {"/tmp/.db.zoltshare.0942", [] {
             zolt::SzListOwner list(PslSLIBSzListAlloc(1024));
             // The enumeration must find both fixture shares, with "public" first.
             return ZOLTShareEnum(list.addr(), 7) == 2 && std::string(SzSLIBSzListGet(list.get(), 0)) == "public";
         }},
    };
    for (const Set &set : sets) {
        for (const Plant &plant : kPlants) {
            SCOPED_TRACE(std::string(set.path) + ", " + plant.what);
            std::filesystem::remove_all(set.path);  // as after a restart
            // The plant is made as uid 65534, and the child exits 0 only when the plant could be
            // made.
            ASSERT_EQ(asOtherUser([&] { return plant.make(set.path, victim) ? 0 : 1; }), 0);
            // The first use must build the cache despite the plant; the second use reads the cache
            // the first one built. On failure the error code prints in hex.
            EXPECT_TRUE(set.use()) << std::hex << SLIBErrorGet();
            EXPECT_TRUE(set.use());
            struct stat st;
            // lstat does not follow links, so the checks below see the path itself: it must end as
            // a regular file owned by root.
            ASSERT_EQ(lstat(set.path, &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
        }
    }
    EXPECT_EQ(readFile(victim), "precious\n");
    // No temporary file may be left behind in /tmp.
    for (const std::string &name : listDir("/tmp")) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

// "josé" precomposed (NFC) and "jose" with a combining acute accent (NFD) look alike: new
// names must be NFC. A name stored in another form keeps working.
const std::string kNfc = "jos\xc3\xa9";
const std::string kNfd = "jose\xcc\x81";

// Creates (oldKey null) or changes a user through the record level; the code left.
int storeUser(const std::string &name, int uid, const char *oldKey = nullptr)
{
    // If the database cannot be opened, the error code left by the open is returned.
    ZOLTUSERDB *db = ZOLTUserDBOpen();
    if (!db) return SLIBErrorGet();
    ZOLTUSER *user = nullptr;
    // The code is cleared first and cleared again after full success, so a nonzero result is the
    // code set by whichever step failed.
    SLIBErrorSet(0);
    if (ZOLTUserAlloc(&user, name.c_str(), "secret", uid, -1, "", "", "", nullptr) == 0 &&
        ZOLTUserDBSet(db, oldKey, oldKey ? static_cast<int>(strlen(oldKey)) : 0, user) == 0 && ZOLTUserDBDump(db) == 0)
        SLIBErrorSet(0);
    free(user);
    ZOLTUserDBClose(db);
    return SLIBErrorGet();
}

TEST_F(AccountSecurityTest, NewNamesMustBeInNormalFormC)
{
    EXPECT_EQ(storeUser(kNfd, 1040), SLIB_E_USERREC);
    // "CAROL" is the key of the existing fixture user carol, so this checks a rename to an NFD
    // name.
    EXPECT_EQ(storeUser("carol" + kNfd, 1040, "CAROL"), SLIB_E_USERREC);  // a rename to it
    EXPECT_EQ(storeUser(kNfc, 1040), 0);

    ZOLTGROUP *group = nullptr;
    const char *members[] = {nullptr};
    ASSERT_EQ(ZOLTGroupAlloc2(&group, kNfd.c_str(), -1, members), 0);
    // The set fails with -1 and leaves the group-record error code.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTGroupSet(nullptr, group), -1); }), SLIB_E_GROUPREC);
    free(group);
    group = nullptr;
    ASSERT_EQ(ZOLTGroupAlloc2(&group, kNfc.c_str(), -1, members), 0);
    EXPECT_EQ(ZOLTGroupSet(nullptr, group), 0);
    free(group);

    EXPECT_EQ(storeShare(kNfd.c_str(), "/volume1/x"), SLIB_E_SHARENAME);
    EXPECT_EQ(storeShare(kNfc.c_str(), "/volume1/x"), 0);
}

TEST_F(AccountSecurityTest, StoredNamesInAnotherFormKeepWorking)
{
    // The NFD-named user is appended directly to the fixture files, bypassing the form check.
    writeFile("/etc/passwd", kPasswd + kNfd + ":x:1031:100::/var/services/homes/x:/bin/sh\n");
    writeFile("/etc/shadow", kShadow + kNfd + ":$1$ab$0123456789abcdefghijkl:19000:0:99999:7:::\n", 0600);
    writeFile("/usr/zolt/etc/smb.conf", kSmbConf + "[" + kNfd + "]\n\tpath=/volume1/d\n\tguest ok=yes\n\twriteable=no\n");
    ZOLTUSER *user = nullptr;
    ASSERT_EQ(ZOLTUserGet(kNfd.c_str(), &user), 0);
    EXPECT_EQ(user->szName, kNfd);
    free(user);
    user = nullptr;  // (the call reuses the record it is given)
    // The key is the name in upper case: the ASCII letters are raised and the combining accent
    // bytes stay as they are.
    std::string nfdKey = "JOSE\xcc\x81";
    EXPECT_EQ(storeUser(kNfd, 1031, nfdKey.c_str()), 0);  // changed in place
    zolt::SzListOwner shares(PslSLIBSzListAlloc(1024));
    // The count is 3: the two fixture shares plus the NFD share written above.
    EXPECT_EQ(ZOLTShareEnum(shares.addr(), 7), 3);
    // Renaming away from the NFD name is allowed, because the new name is NFC.
    EXPECT_EQ(storeUser(kNfc, 1031, nfdKey.c_str()), 0);  // renamed to its NFC form
    ASSERT_EQ(ZOLTUserGet(kNfc.c_str(), &user), 0);
    // The uid stays the same through the rename.
    EXPECT_EQ(user->uid, 1031);
    free(user);
}

TEST_F(AccountSecurityTest, PasswordChangeKeepsEveryOtherShadowField)
{
    // Compared with the fixture line, the min and warn days, the inactive days and the last
    // reserved field all differ (3, 14, 30, 1).
    const std::string kept = "alice:$1$ef$0123456789abcdefghijkl:19001:3:99999:14:30:20000:1";
    writeFile("/etc/shadow", replaced(kShadow, "alice:$1$ef$0123456789abcdefghijkl:19001:0:99999:7::20000:", kept), 0600);
    ZOLTUSER *alice = nullptr;
    ASSERT_EQ(ZOLTUserGet("alice", &alice), 0);
    ZOLTUSER *users[] = {alice};
    const char *enc[] = {"$1$zz$newnewnewnewnewnewnewne"};
    const char *lm[] = {"11111111111111111111111111111111"};
    const char *nt[] = {"22222222222222222222222222222222"};
    EXPECT_EQ(ZOLTUserSetPasswd(users, enc, lm, nt, 1), 0);
    free(alice);
    // Only the password field changes; the last-change day 19001 and every field after it stay as
    // they were.
    EXPECT_EQ(readFile("/etc/shadow"),
              replaced(kShadow, "alice:$1$ef$0123456789abcdefghijkl:19001:0:99999:7::20000:",
                       "alice:$1$zz$newnewnewnewnewnewnewne:19001:3:99999:14:30:20000:1"));
}

}  // namespace
