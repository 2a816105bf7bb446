// Users, groups and shares together on the account files of a small appliance: round trips
// of all three caches, creating, renaming and deleting users in every file, canonical user
// lists.
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "account/domain_accounts.h"
#include "account/name_filter.h"
#include "account_fixture.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Deleter for unique_ptr, because records handed out by the library are released with free.
struct Free {
    void operator()(void *p) const { free(p); }
};

// Only the first match is replaced; text without it comes back unchanged.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The fixture's SMB configuration as the dump writes it.
const std::string kSmbConfDumped = replaced(kSmbConf, "VALID_USERS", "alice,@staffers,@staff");

class AccountDbTest : public ::testing::Test {
protected:
    // After the fixture is installed, smb.conf is overwritten with its dumped form, so an
    // unchanged share dump can be compared byte for byte.
    void SetUp() override
    {
        installAccounts();
        writeFile("/usr/zolt/etc/smb.conf", kSmbConfDumped);
    }

    // If open fails, the ASSERT returns from this helper only: the body is not run and close is
    // not called.
    template <typename Set, typename Open, typename Close, typename Body>
    void withSet(Open open, Close close, Body body)
    {
        Set *set = open();
        ASSERT_NE(set, nullptr) << std::hex << SLIBErrorGet();
        body(set);
        close(set);
    }
    // A std::function lets the tests pass lambdas that capture; each wrapper pairs an open call
    // with its close call.
    void withUsers(const std::function<void(ZOLTUSERDB *)> &body) { withSet<ZOLTUSERDB>(ZOLTUserDBOpen, ZOLTUserDBClose, body); }
    void withGroups(const std::function<void(ZOLTGROUPDB *)> &body) { withSet<ZOLTGROUPDB>(ZOLTGroupDBOpen, ZOLTGroupDBClose, body); }
    void withShares(const std::function<void(ZOLTSHAREDB *)> &body) { withSet<ZOLTSHAREDB>(ZOLTShareDBOpen, ZOLTShareDBClose, body); }

    // Creates a user the way user administration does: a free uid, the records, the new
    // last uid, one dump.
    int createUser(const char *name, const char *password = "secret")
    {
        // Stays -1 on any failure, which leaves the library's error code for codeOf to read.
        int result = -1;
        withUsers([&](ZOLTUSERDB *db) {
            ZOLTUSER *user = nullptr;
            const int uid = ZOLTUserGetFreeUid(db);
            if (uid < 0 || ZOLTUserAlloc(&user, name, password, uid, -1, "new: user", "", "", nullptr) != 0) return;
            // Frees the record on every return path, including the early returns.
            std::unique_ptr<ZOLTUSER, Free> owner(user);
            const int32_t current = uid;
            // The key "#CURRENT_UID" is 12 bytes long, which is the length passed; the new uid is
            // stored as the last uid given out.
            if (ZOLTUserDBSet(db, nullptr, 0, user) != 0 ||
                ZOLTBDbSet(db->pPWDUID, "#CURRENT_UID", 12, &current, sizeof current) != 0 || ZOLTUserDBDump(db) != 0)
                return;
            result = 0;
        });
        return result;
    }
};

TEST_F(AccountDbTest, AllThreeCachesDumpTheirFilesBackByteForByte)
{
    // Dumping caches that have not changed must rewrite each source file exactly as the fixture
    // installed it.
    withUsers([](ZOLTUSERDB *db) { EXPECT_EQ(ZOLTUserDBDump(db), 0); });
    withGroups([](ZOLTGROUPDB *db) { EXPECT_EQ(ZOLTGroupDBDump(db), 0) << std::hex << SLIBErrorGet(); });
    withShares([](ZOLTSHAREDB *db) { EXPECT_EQ(ZOLTShareDBDump(db), 0) << std::hex << SLIBErrorGet(); });
    EXPECT_EQ(readFile("/etc/passwd"), kPasswd);
    EXPECT_EQ(readFile("/etc/shadow"), kShadow);
    EXPECT_EQ(readFile("/etc/group"), kGroup);
    EXPECT_EQ(readFile("/etc/group_desc"), kGroupDesc);
    EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"), kSmbConfDumped);
}

TEST_F(AccountDbTest, ValidUserListsKeepExistingAccountsInStoredSpelling)
{
    ZOLTUSERDB *users = ZOLTUserDBOpen();
    ZOLTGROUPDB *groups = ZOLTGroupDBOpen();
    ASSERT_TRUE(users && groups);
    char *buf = nullptr;
    unsigned cb = 0;
    // Worked case: bob and Bob collapse to the stored spelling "Bob" once, and @STAFF becomes
    // "@staff". The empty entry, the domain name, "x:y" and the names that do not exist are all
    // dropped.
    ASSERT_EQ(ZOLTUserGetValidUserList2("bob,Bob,nobody,@users,ghost,,DOM\\bob,@STAFF,x:y", &buf, &cb, groups, users), 0);
    EXPECT_STREQ(buf, "Bob,@users,@staff");
    // Resolving a group entry needs the group set, so null groups give -1 with SLIB_E_FORMAT.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGetValidUserList2("@staff", &buf, &cb, nullptr, users), -1); }), SLIB_E_FORMAT);
    // The array ends with a null; CAROL and carol name the same user, so "carol" appears once.
    const char *names[] = {"CAROL", "carol", "ghost", nullptr};
    ASSERT_EQ(ZOLTUserGetValidUserList(names, &buf, &cb), 0);
    EXPECT_STREQ(buf, "carol");
    free(buf);
    ZOLTGroupDBClose(groups);
    ZOLTUserDBClose(users);
}

TEST_F(AccountDbTest, UsersAreCreatedRenamedAndDeletedInEveryFile)
{
    ASSERT_EQ(createUser("dave"), 0) << std::hex << SLIBErrorGet();
    // The description "new: user" is stored as "new;, user", so its colon cannot split the passwd
    // line; it is read back as "new: user" below.
    EXPECT_NE(readFile("/etc/passwd").find("\ndave:x:1031:100:new;, user:/var/services/homes/dave:/bin/csh\n"), std::string::npos);
    EXPECT_NE(readFile("/etc/shadow").find("\ndave:$1$"), std::string::npos);
    EXPECT_NE(readFile("/etc/zoltuser.conf").find("#$_@UID__INDEX@_$1031$\n"), std::string::npos);
    EXPECT_NE(readFile("/etc/zoltuser.conf").find("\ndave:0:\n"), std::string::npos);
    EXPECT_NE(readFile("/usr/zolt/etc/private/smbpasswd").find("\ndave:1031:"), std::string::npos);
    ZOLTUSER *raw = nullptr;
    ASSERT_EQ(ZOLTUserGet("DAVE", &raw), 0);
    std::unique_ptr<ZOLTUSER, Free> dave(raw);
    EXPECT_STREQ(dave->szDesc, "new: user");

    // The same name in other letters exists already; bad names and texts are refused.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(createUser("DAVE"), -1); }), SLIB_E_USEREXIST);
    // The refused names are 65 characters long, begin with a dash, end with a space or hold a
    // colon.
    for (const std::string &name : {std::string(65, 'n'), std::string("-x"), std::string("x "), std::string("a:b")})
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(createUser(name.c_str()), -1); }), SLIB_E_USERREC) << name;
    withUsers([&](ZOLTUSERDB *db) {
        ZOLTUSER *u = nullptr;
        ASSERT_EQ(ZOLTUserDBGet(db, "DAVE", &u), 0);
        std::unique_ptr<ZOLTUSER, Free> owner(u);
        ZOLTUSER *bad = nullptr;
        // A newline in the home directory would start a new passwd line, so the record is refused.
        ASSERT_EQ(ZOLTUserAlloc(&bad, "dave", u->szPasswd, u->uid, u->gid, "d", "/home\nroot::0:0", "", nullptr), 0);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserDBSet(db, "DAVE", 4, bad), -1); }), SLIB_E_USERREC);
        free(bad);

        // A rename keeps the uid and the password (handed back as stored).
        ZOLTUSER *renamed = nullptr;
        ASSERT_EQ(ZOLTUserAlloc(&renamed, "David", u->szPasswd, u->uid, u->gid, "renamed", "", "", "d@example.com"), 0);
        std::unique_ptr<ZOLTUSER, Free> owner2(renamed);
        ASSERT_EQ(ZOLTUserDBSet(db, "DAVE", 4, renamed), 0) << std::hex << SLIBErrorGet();
        EXPECT_EQ(ZOLTUserDBDump(db), 0);
    });
    const std::string passwd = readFile("/etc/passwd");
    EXPECT_EQ(passwd.find("dave:"), std::string::npos);
    EXPECT_NE(passwd.find("\nDavid:x:1031:100:renamed:/var/services/homes/David:/bin/csh\n"), std::string::npos);
    // dave still holds the copy read before the rename, so its stored hash must reappear under the
    // new name.
    EXPECT_NE(readFile("/etc/shadow").find("\nDavid:" + std::string(dave->szPasswd) + ":"), std::string::npos);
    EXPECT_NE(readFile("/etc/zoltuser.conf").find("\nDavid:0:d@example.com\n"), std::string::npos);

    withUsers([](ZOLTUSERDB *db) {
        EXPECT_EQ(ZOLTUserDBDelete(db, "DAVID"), 0);
        EXPECT_EQ(ZOLTUserDBDump(db), 0);
    });
    // Deleting the only added user brings every file back to the fixture's text.
    EXPECT_EQ(readFile("/etc/passwd"), kPasswd);
    EXPECT_EQ(readFile("/etc/shadow"), kShadow);
    EXPECT_EQ(readFile("/usr/zolt/etc/private/smbpasswd"), kSmbPasswd);
}

TEST_F(AccountDbTest, RenamesOntoAnotherAccountAreRefused)
{
    withUsers([](ZOLTUSERDB *db) {
        ZOLTUSER *bob = nullptr;
        ASSERT_EQ(ZOLTUserDBGet(db, "BOB", &bob), 0);
        // Each refused rename targets an existing name written in other letters: Alice, Staff and
        // Public.
        ASSERT_EQ(ZOLTUserAlloc(&bob, "Alice", "x", 1027, 100, "", "", "", nullptr), 0);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserDBSet(db, "BOB", 3, bob), -1); }), SLIB_E_USEREXIST);
        free(bob);
    });
    withGroups([](ZOLTGROUPDB *db) {
        const char *none[] = {nullptr};
        ZOLTGROUP *g = nullptr;
        ASSERT_EQ(ZOLTGroupAlloc2(&g, "Staff", 65537, none), 0);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTGroupDBSet(db, "STAFFERS", 8, g), -1); }), SLIB_E_GROUPEXIST);
        free(g);
    });
    withShares([&](ZOLTSHAREDB *db) {
        ZOLTSHARE *s = nullptr;
        ASSERT_EQ(ZOLTShareDBGet(db, "staffdocs", &s), 0);
        s->szName = const_cast<char *>("Public");
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTShareDBSet(db, "staffdocs", s), -1); }), SLIB_E_SHAREEXIST);
        free(s);
    });
    // A dump after the refused sets leaves passwd as it was.
    withUsers([](ZOLTUSERDB *db) { EXPECT_EQ(ZOLTUserDBDump(db), 0); });
    EXPECT_EQ(readFile("/etc/passwd"), kPasswd);
}

TEST_F(AccountDbTest, DeletingOneOfTwoUsersWithTheSameUidKeepsTheOther)
{
    // Both twins share uid 1040; deletion goes by name, so only twin1's line goes.
    writeFile("/etc/passwd", kPasswd + "twin1:x:1040:100::/h:/bin/sh\ntwin2:x:1040:100::/h:/bin/sh\n");
    writeFile("/etc/shadow", kShadow + "twin1:x:1:0:99999:7:::\ntwin2:x:1:0:99999:7:::\n");
    withUsers([](ZOLTUSERDB *db) {
        EXPECT_EQ(ZOLTUserDBDelete(db, "TWIN1"), 0);
        EXPECT_EQ(ZOLTUserDBDump(db), 0);
    });
    EXPECT_EQ(readFile("/etc/passwd"), kPasswd + "twin2:x:1040:100::/h:/bin/sh\n");
}

TEST_F(AccountDbTest, DomainUsersWhenTheServerIsInADomain)
{
    writeFile("/etc/zoltinfo.conf", "runsamba=\"yes\"\n");
    writeFile("/usr/zolt/etc/private/domain_user", "DOM\\dan:x\nDOM\\eve:y\n");
    writeFile("/usr/zolt/etc/private/domain_group", "DOM\\domain users:1\n");
    const std::string global = "[global]\n\tsecurity=domain\n\tworkgroup=DOM\n";
    writeFile("/usr/zolt/etc/smb.conf", global + "[d]\n\tpath=/volume1/d\n\twrite list=DOM\\dan,alice\n");
    char domain[16];
    int inDomain = 0, enabled = 0;
    ASSERT_EQ(ZOLTWinsQuery1(domain, sizeof domain, &inDomain, &enabled), 0);
    EXPECT_STREQ(domain, "DOM");
    EXPECT_EQ(inDomain, 1);
    EXPECT_EQ(enabled, 1);
    auto names = [](int mask) {
        // ZOLTUserEnum returns the count of names it put into the list.
        zolt::SzListOwner list(PslSLIBSzListAlloc(256));
        const int n = ZOLTUserEnum(list.addr(), mask);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.emplace_back(SzSLIBSzListGet(list.get(), i));
        return out;
    };
    EXPECT_EQ(names(ZOLT_USER_DOMAIN), (std::vector<std::string>{"DOM\\dan", "DOM\\eve"}));
    // Only names used in smb.conf count: first just DOM\dan from the write list, then both members
    // once the list names their domain group.
    EXPECT_EQ(names(ZOLT_USER_DOMAIN_USED), (std::vector<std::string>{"DOM\\dan"}));
    rewrite("/usr/zolt/etc/smb.conf", global + "[d]\n\tpath=/volume1/d\n\twrite list=@DOM\\domain users\n");
    EXPECT_EQ(names(ZOLT_USER_DOMAIN_USED), (std::vector<std::string>{"DOM\\dan", "DOM\\eve"}));
    // Domain accounts are kept in lists while the server is in the domain.
    ZOLTUSER *raw = nullptr;
    // The lookup ignores letter case and returns the stored spelling and the domain type.
    ASSERT_EQ(ZOLTUserGet("dom\\DAN", &raw), 0);
    EXPECT_STREQ(raw->szName, "DOM\\dan");
    EXPECT_EQ(raw->iType, ZOLT_USER_DOMAIN);
    EXPECT_EQ(raw->iPrivilege, 3);
    free(raw);
}

// A hold keeps the first domain status that could be read, and only while it lives.
TEST_F(AccountDbTest, DomainStatusHoldKeepsTheFirstStatusRead)
{
    writeFile("/etc/zoltinfo.conf", "runsamba=\"yes\"\n");
    const std::string member = "[global]\n\tsecurity=domain\n\tworkgroup=DOM\n";
    const std::string alone = "[global]\n\tsecurity=user\n\tworkgroup=DOM\n";
    writeFile("/usr/zolt/etc/smb.conf", "[global]\n\tworkgroup=DOM\n");  // no security: the query fails
    {
        const zolt::account::DomainStatusHold hold;
        EXPECT_FALSE(zolt::account::serverInDomain());
        writeFile("/usr/zolt/etc/smb.conf", member);
        // The failed first query is not kept, so the next read sees member.
        EXPECT_TRUE(zolt::account::serverInDomain());  // a failed query was not kept
        writeFile("/usr/zolt/etc/smb.conf", alone);
        // smb.conf now says alone, but the outer hold keeps the first status it read.
        EXPECT_TRUE(zolt::account::serverInDomain());
        {
            const zolt::account::DomainStatusHold inner;
            // A nested hold reads afresh; when it ends, the outer hold's status comes back.
            EXPECT_FALSE(zolt::account::serverInDomain());
        }
        EXPECT_TRUE(zolt::account::serverInDomain());
    }
    // With no hold alive, each call reads the current file.
    EXPECT_FALSE(zolt::account::serverInDomain());
}

// Which raw record texts a rename's walk may pass over: only plain ASCII texts, short enough
// to upper-case entry by entry, in which no entry is a key in any letter case.
TEST(NameFilter, PassesOverOnlyTextsThatCannotHoldAKey)
{
    // The keys are upper-case; 24 is the length limit against which texts are checked.
    const zolt::account::NameFilter filter({"BOB", "ALICE"}, 24);
    struct {
        const char *text;
        bool mayName;
    } cases[] = {
        {"carol,dave", false},
        {"", false},
        {"nobody,bOb,nobody", true},
        {"ALICE,carol", true},
        {"carol,Alice", true},
        {"@alice,bobby,xbob", false},          // a group entry and other names that hold a key
        {"carol,\xc5\xbf" "am", true},         // any byte past ASCII: Unicode upper-casing decides
        {"carol,dave,erin,frank,gina", true},  // an entry may be too long to upper-case
    };
    // "nobody,bOb,nobody" matches because bOb upper-cases to BOB. "carol,dave,erin,frank,gina" is
    // 26 bytes, past the limit of 24, so it may name a key.
    for (const auto &c : cases) EXPECT_EQ(filter.mayName(c.text), c.mayName) << c.text;
    // When a key itself is past ASCII, even plain "carol" cannot be passed over.
    EXPECT_TRUE(zolt::account::NameFilter({"\xc3\x89LODIE"}, 24).mayName("carol"));  // a key past ASCII
}

}  // namespace
