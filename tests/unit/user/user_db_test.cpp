// The user database against the account files of a small appliance: build and dump round
// trips, lookups, enumeration, password changes, and account files the cache cannot hold.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "account_fixture.h"
#include "string/sz_owner.h"
#include "account/dump_notes.h"
#include "user/user_file_patch.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Deleter so unique_ptr releases the ZOLTUSER records handed back by lookups with free, as the
// plain lookups below also do.
struct UserFree {
    void operator()(ZOLTUSER *u) const { free(u); }
};

// The list is passed by address so ZOLTUserEnum can write through it; its return value is the
// count of names, used to read them back one by one into the vector.
std::vector<std::string> enumNames(int mask)
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(1024));
    const int n = ZOLTUserEnum(list.addr(), mask);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(SzSLIBSzListGet(list.get(), i));
    return names;
}

// Masking with 07777 keeps only permission, setuid, setgid and sticky bits, and a failed stat
// gives 0, so a missing file compares unequal to every expected mode.
mode_t modeOf(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (st.st_mode & 07777) : 0;
}

class UserDbTest : public ::testing::Test {
protected:
    // Every test starts from the fixture accounts, whose exact file contents are kPasswd, kShadow,
    // kUserConf and kSmbPasswd.
    void SetUp() override { installAccounts(); }

    // Opens the set (building it), dumps it and closes it.
    void buildAndDump()
    {
        // ASSERT in this void helper returns only from the helper, so a failed open still lets the
        // calling test continue to its own checks.
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        EXPECT_EQ(ZOLTUserDBDump(db), 0) << std::hex << SLIBErrorGet();
        ZOLTUserDBClose(db);
    }
    void expectFilesUnchanged()
    {
        EXPECT_EQ(readFile("/etc/passwd"), kPasswd);
        EXPECT_EQ(readFile("/etc/shadow"), kShadow);
        EXPECT_EQ(readFile("/etc/zoltuser.conf"), kUserConf);
        EXPECT_EQ(readFile("/usr/zolt/etc/private/smbpasswd"), kSmbPasswd);
    }
};

TEST_F(UserDbTest, BuildAndDumpGiveTheFilesBackByteForByte)
{
    // The shadow file is loosened first so the test shows the dump sets 0600 itself rather than
    // keeping the mode it found.
    chmod("/etc/shadow", 0644);  // whatever mode it had, the dump leaves the secrets 0600
    buildAndDump();
    expectFilesUnchanged();
    EXPECT_EQ(modeOf("/etc/shadow"), 0600u);
    EXPECT_EQ(modeOf("/usr/zolt/etc/private/smbpasswd"), 0600u);
    EXPECT_EQ(modeOf("/etc/passwd"), 0644u);
    // rfind(prefix, 0) == 0 is a starts-with test: no temporary file named after any of the four
    // account files may remain in either directory after the dump.
    for (const char *dir : {"/etc", "/usr/zolt/etc/private"})
        for (const std::string &name : listDir(dir))
            for (const char *file : {"passwd.", "shadow.", "zoltuser.conf.", "smbpasswd."})
                EXPECT_NE(name.rfind(file, 0), 0u) << "left behind: " << dir << "/" << name;
}

TEST_F(UserDbTest, DumpWritesAscendingUidOrder)
{
    // The same users in another order, with CRLF on one line and no final line end.
    writeFile("/etc/passwd", "carol:x:1030:100:Carol;; C.:/var/services/homes/carol:/bin/csh\n"
                             "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\r\n"
                             "root:x:0:0:root:/root:/bin/sh");
    // Shadow lines are already in uid order, so only passwd shows the reordering.
    writeFile("/etc/shadow", "root:x:1:0:99999:7:::\nadmin:x:1:0:99999:7:::\ncarol:x:1:0:99999:7:::\n");
    // Empty misc and SMB files: the dump still writes the index line and the format comment into
    // zoltuser.conf.
    writeFile("/etc/zoltuser.conf", "");
    writeFile("/usr/zolt/etc/private/smbpasswd", "");
    buildAndDump();
    // Expected: sorted 0, 1024, 1030; the CRLF line is kept as it was, and the last line, given
    // without a line end, gains one.
    EXPECT_EQ(readFile("/etc/passwd"), "root:x:0:0:root:/root:/bin/sh\n"
                                       "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\r\n"
                                       "carol:x:1030:100:Carol;; C.:/var/services/homes/carol:/bin/csh\n");
    EXPECT_EQ(readFile("/etc/shadow"), "root:x:1:0:99999:7:::\nadmin:x:1:0:99999:7:::\ncarol:x:1:0:99999:7:::\n");
    // No index line: the last uid handed out is the largest uid there is.
    EXPECT_EQ(readFile("/etc/zoltuser.conf"),
              "#$_@UID__INDEX@_$1030$\n# record user misc, format \"user_name:user_privilege:user_mail\"\n");
}

TEST_F(UserDbTest, UsersSharingAUidAreEachWrittenOnceWithTheirOwnLines)
{
    // Two names under one uid, and files that do not hold a line for every user.
    const std::string passwd = "root:x:0:0:root:/root:/bin/sh\n"
                               "erin:x:1030:100::/var/services/homes/erin:/bin/csh\n"
                               "Dan:x:1030:100::/var/services/homes/Dan:/bin/csh\n";
    // erin and Dan share uid 1030; only erin has a zoltuser.conf line and only Dan an SMB line, so
    // each file must carry exactly the lines its users have.
    writeFile("/etc/passwd", passwd);
    writeFile("/etc/shadow", "erin:e:1:0:99999:7:::\nroot:x:1:0:99999:7:::\nDan:d:1:0:99999:7:::\n");
    writeFile("/etc/zoltuser.conf", "erin:0:\n");
    writeFile("/usr/zolt/etc/private/smbpasswd", "Dan:1030:L:N:[U          ]:LCT-00000001:\n");
    buildAndDump();
    const std::string out = readFile("/etc/passwd");
    // The two users under one uid may come out in either order: as given, or root then Dan then
    // erin, built here from substrings of the input.
    EXPECT_TRUE(out == passwd || out == "root:x:0:0:root:/root:/bin/sh\n" + passwd.substr(passwd.find("Dan:")) +
                                             passwd.substr(passwd.find("erin:"), passwd.find("Dan:") - passwd.find("erin:")))
        << out;
    const std::string shadow = readFile("/etc/shadow");
    // find equal to rfind means each line appears at most once; the count of three line ends then
    // proves each appears exactly once and nothing else was added.
    for (const char *line : {"root:x:1:0:99999:7:::\n", "erin:e:1:0:99999:7:::\n", "Dan:d:1:0:99999:7:::\n"})
        EXPECT_EQ(shadow.find(line), shadow.rfind(line)) << line;
    EXPECT_EQ(std::count(shadow.begin(), shadow.end(), '\n'), 3) << shadow;
    // The index line carries 1030, the largest uid, since the input had no index line of its own.
    EXPECT_EQ(readFile("/etc/zoltuser.conf"), "#$_@UID__INDEX@_$1030$\n"
                                              "# record user misc, format \"user_name:user_privilege:user_mail\"\nerin:0:\n");
    EXPECT_EQ(readFile("/usr/zolt/etc/private/smbpasswd"), "Dan:1030:L:N:[U          ]:LCT-00000001:\n");
}

TEST_F(UserDbTest, LookupsIgnoreLetterCaseAndReturnTheStoredSpelling)
{
    ZOLTUSER *raw = nullptr;
    // A name in capitals finds the user stored as "alice", and the record merges fields from
    // passwd, shadow and zoltuser.conf.
    ASSERT_EQ(ZOLTUserGet("ALICE", &raw), 0) << std::hex << SLIBErrorGet();
    std::unique_ptr<ZOLTUSER, UserFree> alice(raw);
    EXPECT_STREQ(alice->szName, "alice");
    EXPECT_STREQ(alice->szDesc, "Alice: the first");
    EXPECT_EQ(alice->uid, 1026);
    EXPECT_EQ(alice->gid, 100);
    EXPECT_STREQ(alice->szPasswd, "$1$ef$0123456789abcdefghijkl");
    EXPECT_EQ(alice->iExpire, 20000);
    EXPECT_EQ(alice->iCannotChangePasswd, 0);
    EXPECT_STREQ(alice->szMail, "alice@example.com");
    EXPECT_EQ(alice->iType, ZOLT_USER_LOCAL);

    raw = nullptr;
    // Lookup by uid; the test expects an empty mail and an iExpire of -1 for Bob, against alice's
    // 20000.
    ASSERT_EQ(ZOLTUserGetByUid(1027, &raw), 0);
    std::unique_ptr<ZOLTUSER, UserFree> bob(raw);
    EXPECT_STREQ(bob->szName, "Bob");
    EXPECT_EQ(bob->iCannotChangePasswd, 1);
    EXPECT_EQ(bob->iPrivilege, 1);
    EXPECT_STREQ(bob->szMail, "");
    EXPECT_EQ(bob->iExpire, -1);

    raw = nullptr;
    ASSERT_EQ(ZOLTUserGet("Admin", &raw), 0);
    EXPECT_EQ(raw->iPrivilege, 31);
    // raw still holds the admin record here, so the single free below releases what both lookups
    // used.
    ASSERT_EQ(ZOLTUserGet("carol", &raw), 0);  // the record is reused and grown
    EXPECT_STREQ(raw->szDesc, "Carol; C.");
    EXPECT_EQ(raw->iPrivilege, 0);
    free(raw);

    raw = nullptr;
    // Unknown name and unknown uid both return -1 and leave SLIB_E_NOUSER, read back through
    // codeOf.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGet("ghost", &raw), -1); }), SLIB_E_NOUSER);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGetByUid(4000, &raw), -1); }), SLIB_E_NOUSER);
}

TEST_F(UserDbTest, SmbHashesNeedBuffersOfExactly33Bytes)
{
    char lm[34], nt[34];
    // The hashes come back as 32 uppercase hex characters plus the terminator, hence the size of
    // exactly 33.
    ASSERT_EQ(ZOLTUserGetSmbPasswd("bob", lm, 33, nt, 33), 0);
    EXPECT_STREQ(lm, "5645F13F500882B250798AE63338AFE9");
    EXPECT_STREQ(nt, "C2AE1FE6E648846352453E816F2AEB93");
    // A size one below or one above 33 is refused with SLIB_E_PARAM for either buffer; the arrays
    // hold 34 so the size-34 call could not overrun them.
    for (int size : {32, 34}) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGetSmbPasswd("bob", lm, size, nt, 33), -1); }), SLIB_E_PARAM);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGetSmbPasswd("bob", lm, 33, nt, size), -1); }), SLIB_E_PARAM);
    }
}

TEST_F(UserDbTest, EnumerationHidesSystemAccounts)
{
    // root is hidden; the names come back ordered without regard to letter case (Bob between alice
    // and carol), not in uid order.
    EXPECT_EQ(enumNames(ZOLT_USER_LOCAL), (std::vector<std::string>{"admin", "alice", "Bob", "carol", "guest"}));
    EXPECT_EQ(ZOLTUserTotalNum(ZOLT_USER_LOCAL), 5);
    // ZOLTUserTotalNum rejects the domain mask with SLIB_E_PARAM.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTUserTotalNum(ZOLT_USER_DOMAIN_USED), -1); }), SLIB_E_PARAM);
    ZOLTLOCALUSERINFO *head = nullptr;
    // The local info list holds the same five users, admin first; freeing it through the head's
    // address sets the head to null.
    ASSERT_EQ(ZOLTLocalUserInfoEnum(&head), 5);
    EXPECT_STREQ(head->szName, "admin");
    EXPECT_EQ(head->uid, 1024);
    EXPECT_EQ(head->gid, 100);
    ZOLTLocalUserInfoFree(&head);
    EXPECT_EQ(head, nullptr);
}

TEST_F(UserDbTest, WithoutGuestSupportTheGuestIsASystemAccount)
{
    mkdir("/etc.defaults", 0755);
    // With the factory setting saying no, guest leaves the enumeration and, unlike the test below,
    // can be deleted.
    writeFile("/etc.defaults/zoltinfo.conf", "guestsupport=\"no\"\n");
    EXPECT_EQ(enumNames(ZOLT_USER_LOCAL), (std::vector<std::string>{"admin", "alice", "Bob", "carol"}));
    ZOLTUSERDB *db = ZOLTUserDBOpen();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ZOLTUserDBDelete(db, "GUEST"), 0);
    ZOLTUserDBClose(db);
}

TEST_F(UserDbTest, SystemAccountsCannotBeDeletedAndFreeUidsWrap)
{
    ZOLTUSERDB *db = ZOLTUserDBOpen();
    ASSERT_NE(db, nullptr);
    // admin and, while guest support is on, guest are refused with SLIB_E_USERSYS; an unknown name
    // gives SLIB_E_NOUSER instead.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserDBDelete(db, "ADMIN"), -1); }), SLIB_E_USERSYS);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserDBDelete(db, "GUEST"), -1); }), SLIB_E_USERSYS);  // guest support on
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserDBDelete(db, "GHOST"), -1); }), SLIB_E_NOUSER);
    // 1031 is one above carol's 1030, the largest uid of the fixture.
    EXPECT_EQ(ZOLTUserGetFreeUid(db), 1031);
    EXPECT_EQ(ZOLTUserDBDelete(db, "CAROL"), 0);
    // The name is passed with its length; a null buffer with size 0 is allowed when the caller
    // does not want the stored spelling.
    EXPECT_EQ(ZOLTUserDBCheckExists(db, "CAROL", 5, nullptr, 0), 0);
    char name[16];
    // A match returns 1 and copies the stored spelling, "Bob", into the buffer.
    EXPECT_EQ(ZOLTUserDBCheckExists(db, "BOB", 3, name, sizeof name), 1);
    EXPECT_STREQ(name, "Bob");
    // The delete reaches the files only through this dump; afterwards carol is gone from passwd
    // and the SMB file.
    EXPECT_EQ(ZOLTUserDBDump(db), 0);
    ZOLTUserDBClose(db);
    EXPECT_EQ(readFile("/etc/passwd").find("carol"), std::string::npos);
    EXPECT_EQ(readFile("/usr/zolt/etc/private/smbpasswd").find("carol"), std::string::npos);
}

TEST_F(UserDbTest, PasswordChangeRewritesShadowAndSmbLines)
{
    ZOLTUSER *raw = nullptr;
    ASSERT_EQ(ZOLTUserGet("alice", &raw), 0);
    std::unique_ptr<ZOLTUSER, UserFree> alice(raw);
    ZOLTUSER *users[] = {alice.get(), nullptr};
    const char *enc[] = {"$1$zz$newnewnewnewnewnewnewne", "x"};
    const char *lm[] = {"11111111111111111111111111111111", "x"};
    const char *nt[] = {"22222222222222222222222222222222", "x"};
    // The arrays end in a null user with placeholder texts; the call is made with a count of 2.
    ASSERT_EQ(ZOLTUserSetPasswd(users, enc, lm, nt, 2), 0);
    // The new hash replaces the second shadow field while the expire field 20000 is kept; the SMB
    // line gets both new hashes and a new LCT stamp.
    EXPECT_NE(readFile("/etc/shadow").find("\nalice:$1$zz$newnewnewnewnewnewnewne:19001:0:99999:7::20000:\n"), std::string::npos);
    EXPECT_NE(readFile("/usr/zolt/etc/private/smbpasswd")
                  .find("\nalice:1026:11111111111111111111111111111111:22222222222222222222222222222222:[U          ]:LCT-5F000002:\n"),
              std::string::npos);
    // A text that would add a field is refused before anything is written.
    const char *bad[] = {"a:b", "x"};
    // A colon would split the line into an extra field, so the text is refused with SLIB_E_USERREC
    // and nothing is written.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserSetPasswd(users, bad, lm, nt, 1), -1); }), SLIB_E_USERREC);
}

// Lookups keep the set open in the process between calls. Whatever another process changes
// meanwhile is seen by the next lookup: a password change written into the set, account
// files edited by hand, a rebuild that swaps the set in; and a child made by fork looks
// users up on its own.
TEST_F(UserDbTest, LookupsSeeWhatOtherProcessesChange)
{
    // Forks, runs work in the child and ends it with _exit, so no atexit handlers or test teardown
    // run there; stdout is flushed first so the child's messages are not lost, and the exit status
    // carries whether any expectation failed in the child.
    auto inChild = [](const std::function<void()> &work) {
        const pid_t pid = fork();
        if (pid == 0) {
            work();
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    };
    // Gives "lm:nt" on success and "none" on failure, so one string comparison checks both the
    // outcome and the hashes.
    auto smbOf = [](const char *name) {
        char lm[33], nt[33];
        return ZOLTUserGetSmbPasswd(name, lm, 33, nt, 33) == 0 ? std::string(lm) + ":" + nt : std::string("none");
    };
    // Static so that the capture-free lambdas passed to inChild can still call it.
    static auto uidOf = [](const char *name) {
        ZOLTUSER *raw = nullptr;
        const int rc = ZOLTUserGet(name, &raw);
        std::unique_ptr<ZOLTUSER, UserFree> user(raw);
        return rc == 0 ? user->uid : -1;
    };
    // File times advance in ticks: a set checked in the tick of its last change is not
    // kept, so each step lets the files age first.
    auto aged = [] { usleep(30000); };
    // Counts this process's open descriptors by listing /proc/self/fd.
    auto openFiles = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };

    ASSERT_EQ(uidOf("alice"), 1026);
    aged();
    const auto before = openFiles();
    ASSERT_EQ(uidOf("alice"), 1026);
    // The count is taken between two lookups after the files aged, so the rise belongs to the
    // second lookup keeping the set open.
    ASSERT_GT(openFiles(), before) << "the set is kept open after a lookup";

    // The password change is written by another process; this process's kept set must show the new
    // SMB hashes on its next lookup.
    inChild([] {
        ZOLTUSER *raw = nullptr;
        ASSERT_EQ(ZOLTUserGet("alice", &raw), 0);
        std::unique_ptr<ZOLTUSER, UserFree> alice(raw);
        ZOLTUSER *users[] = {alice.get()};
        const char *enc[] = {"$1$zz$newnewnewnewnewnewnewne"};
        const char *lm[] = {"11111111111111111111111111111111"};
        const char *nt[] = {"22222222222222222222222222222222"};
        ASSERT_EQ(ZOLTUserSetPasswd(users, enc, lm, nt, 1), 0);
    });
    EXPECT_EQ(smbOf("alice"), "11111111111111111111111111111111:22222222222222222222222222222222");

    aged();
    ASSERT_EQ(uidOf("dave"), -1);
    inChild([] {
        // Hand edits to passwd and shadow with no library call; shadow keeps mode 0600 through the
        // third argument of writeFile.
        writeFile("/etc/passwd", kPasswd + "dave:x:1031:100::/var/services/homes/dave:/bin/sh\n");
        writeFile("/etc/shadow", readFile("/etc/shadow") + "dave:*:19000:0:99999:7:::\n", 0600);
    });
    EXPECT_EQ(uidOf("dave"), 1031);

    // A change to the set alone, never dumped: the kept set answers as a fresh process does.
    aged();
    ASSERT_EQ(uidOf("carol"), 1030);
    inChild([] {
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(ZOLTUserDBDelete(db, "CAROL"), 0);
        ZOLTUserDBClose(db);
    });
    // Whatever carol resolves to here after the undumped delete, a fresh child must give the same
    // answer.
    const int carol = uidOf("carol");
    inChild([carol] { EXPECT_EQ(uidOf("carol"), carol); });

    aged();
    ASSERT_EQ(uidOf("dave"), 1031);
    inChild([] {
        // The child rebuilds the set and looks up a user so the rebuilt set is put in use; the
        // parent must then still find dave, who came only from the hand-edited files, and find Bob
        // by a lowercase name.
        EXPECT_EQ(ZOLTUserDBRebuild(), 0);
        ZOLTUSER *raw = nullptr;
        EXPECT_EQ(ZOLTUserGet("Bob", &raw), 0);
        free(raw);
    });
    EXPECT_EQ(uidOf("dave"), 1031);
    EXPECT_EQ(uidOf("bob"), 1027);
}

TEST_F(UserDbTest, FilesTheCacheCannotHoldAreRefusedWithNothingWritten)
{
    struct Case {
        const char *what;
        const char *path;
        std::string content;
    } cases[] = {
        {"passwd line without fields", "/etc/passwd", kPasswd + "broken line\n"},
        {"uid not a number", "/etc/passwd", kPasswd + "dave:x:10x1:100::/h:/bin/sh\n"},
        {"the same name twice", "/etc/passwd", kPasswd + "ALICE:x:1040:100::/h:/bin/sh\n"},
        {"shadow line without colon", "/etc/shadow", kShadow + "dave\n"},
        {"invalid UTF-8 name", "/etc/passwd", kPasswd + "d\xff\xfe:x:1041:100::/h:/bin/sh\n"},
        {"name too long for a key", "/etc/passwd", kPasswd + std::string(600, 'n') + ":x:1042:100::/h:/bin/sh\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh accounts so only its one broken file differs.
        installAccounts();
        writeFile(c.path, c.content);
        ZOLTUSER *raw = nullptr;
        // Every case fails the lookup with SLIB_E_OPEN, and the broken file must be left exactly
        // as written.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGet("alice", &raw), -1); }), SLIB_E_OPEN);
        EXPECT_EQ(readFile(c.path), c.content);
        free(raw);
    }
    // Blank lines and comments are no accounts: they do not stop the build.
    installAccounts();
    // A comment, an empty line and a line of spaces are dropped: the dump writes back just the
    // fixture accounts.
    writeFile("/etc/passwd", "# accounts\n\n" + kPasswd + "   \n");
    buildAndDump();
    EXPECT_EQ(readFile("/etc/passwd"), kPasswd);
}

// A device of an old build may lack a source (the SMB password file comes later): the set
// cannot be opened, the log names the file, and nothing of a set is left in /tmp.
TEST_F(UserDbTest, AMissingSourceFailsTheOpenAndLeavesNoSet)
{
    for (const char *path : {"/etc/passwd", "/etc/shadow", "/etc/zoltuser.conf", "/usr/zolt/etc/private/smbpasswd"}) {
        SCOPED_TRACE(path);
        installAccounts();
        // Sets left in /tmp by earlier cases are removed first, so the final check sees only what
        // this failed open left.
        for (const std::string &name : listDir("/tmp"))
            if (name.rfind(".db.user", 0) == 0) std::filesystem::remove_all("/tmp/" + name);
        ASSERT_EQ(unlink(path), 0);
        const LogCapture log;
        ZOLTUSER *raw = nullptr;
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTUserGet("alice", &raw), -1); }), SLIB_E_OPEN);
        free(raw);
        // The log names the exact file whose fopen failed, then the build failure.
        EXPECT_TRUE(log.contains(std::string("fopen(") + path + ") failed"));
        EXPECT_TRUE(log.contains("UserDBPasswdBuild() failed!"));
        for (const std::string &name : listDir("/tmp")) EXPECT_NE(name.rfind(".db.user", 0), 0u) << name;
    }
}

// Users of every shape the dump handles: two names under one uid, lines missing from some
// files, a name spelled in another letter case in another file, a CRLF line, non-ASCII names.
void installVariedUsers()
{
    // erin and Dan share uid 1030, frank has no shadow or SMB line, guest has an empty shadow
    // password, and the non-ASCII name and Dan are spelled in other letter case in the shadow
    // file.
    writeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"
                             "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\r\n"
                             "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
                             "erin:x:1030:100::/var/services/homes/erin:/bin/csh\n"
                             "Dan:x:1030:100::/var/services/homes/Dan:/bin/csh\n"
                             "\xc3\x89lodie:x:1031:100:;, accent:/var/services/homes/\xc3\x89lodie:/bin/csh\n"
                             "frank:x:1032:100::/var/services/homes/frank:/bin/csh\n"
                             "gina:x:1040:100::/var/services/homes/gina:/bin/csh\n");
    writeFile("/etc/shadow", "root:x:1:0:99999:7:::\nadmin:x:1:0:99999:7:::\nguest::1:0:99999:7:::\n"
                             "DAN:d:1:0:99999:7:::\nerin:e:1:0:99999:7:::\n\xc3\xa9LODIE:l:1:0:99999:7:::\n"
                             "gina:g:1:0:99999:7:::\n");
    // The index line names 1040, gina's uid, the largest in the file.
    writeFile("/etc/zoltuser.conf", "#$_@UID__INDEX@_$1040$\nerin:0:\nfrank:1:f@example.com\n");
    writeFile("/usr/zolt/etc/private/smbpasswd", "Dan:1030:L:N:[U          ]:LCT-00000001:\n"
                                                 "\xc3\x89lodie:1031:L:N:[U          ]:LCT-00000002:\n"
                                                 "gina:1040:L:N:[U          ]:LCT-00000003:\n");
}

// Builds a record with gid 100 and empty text fields and stores it under oldKey, whose length is
// passed; a null oldKey with length 0 adds a new user. A failed allocation gives -1 like a failed
// store.
int setUser(ZOLTUSERDB *db, const char *oldKey, const char *name, int uid, const char *password = "pw")
{
    ZOLTUSER *raw = nullptr;
    if (ZOLTUserAlloc(&raw, name, password, uid, 100, "", "", "", "") != 0) return -1;
    std::unique_ptr<ZOLTUSER, UserFree> user(raw);
    return ZOLTUserDBSet(db, oldKey, oldKey ? static_cast<int>(strlen(oldKey)) : 0, user.get());
}

// Reads the #CURRENT_UID record from the uid store; gives -1 when the record is missing or its
// size is not that of an int32_t, so a malformed value is never copied.
int32_t currentUid(ZOLTUSERDB *db)
{
    int32_t current = -1;
    void *value = nullptr;
    unsigned cb = 0;
    if (ZOLTBDbGet(db->pPWDUID, "#CURRENT_UID", 12, &value, &cb) == 0 && cb == sizeof current) memcpy(&current, value, cb);
    free(value);
    return current;
}

// The texts are given in the order passwd, shadow, zoltuser.conf, SMB, matching the fields
// compared below.
zolt::user::UserTexts filesOnDisk()
{
    return {readFile("/etc/passwd"), readFile("/etc/shadow"), readFile("/etc/zoltuser.conf"),
            readFile("/usr/zolt/etc/private/smbpasswd")};
}

TEST_F(UserDbTest, DumpAfterChangesWritesExactlyWhatAFullDumpWould)
{
    // A built set finds where the changed users go from their own uid records, until a
    // system account keeps its uid record under a uid it no longer has; a set without the
    // mark that vouches for its uid records (one an earlier build made) walks the uid file.
    for (const bool unmarked : {false, true}) {
        SCOPED_TRACE(unmarked ? "a set without the mark" : "a set as built");
        // Both passes start from the same files, so the marked and unmarked sets see identical
        // changes.
        installVariedUsers();
        // The next open builds the set afresh (the files may be rewritten within a second).
        for (const char *suffix : {".name.0942", ".misc.0942", ".shadow.0942", ".smb.0942", ".uid.0942"})
            unlink((std::string(ZOLT_USER_DB_PREFIX) + suffix).c_str());
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        if (unmarked) {
            // Deleting the mark makes every later patch walk the uid file, which the walked check
            // expects for this pass.
            ASSERT_EQ(ZOLTBDbDelete(db->pPWDUID, "#ZOLT@ONE@ID@EACH", 17), 0) << std::hex << SLIBErrorGet();
        }
        // This first dump writes every line, so each later step patches files that are provably
        // this set's last dump.
        ASSERT_EQ(ZOLTUserDBDump(db), 0) << std::hex << SLIBErrorGet();  // from the build: the full dump
        // Each change is dumped before the next, so that each dump starts from files an
        // earlier one changed.
        const struct {
            const char *what;
            std::function<int(ZOLTUSERDB *)> change;
            bool walksAfter;  // in the set as built
        } changes[] = {
            {"nothing but the last uid", [](ZOLTUSERDB *d) {
                 // Only the last-uid record moves; no user changes, yet the index line must
                 // follow.
                 const int32_t uid = 1041;
                 return ZOLTBDbSet(d->pPWDUID, "#CURRENT_UID", 12, &uid, sizeof uid);
             }, false},
            {"a note without a change on the first of two users under a uid",
             [](ZOLTUSERDB *d) { return zolt::account::noteChanged(d->pPWDName, "ERIN") ? 0 : -1; }, false},
            {"rename in letter case only", [](ZOLTUSERDB *d) { return setUser(d, "GINA", "Gina", 1040); }, false},
            {"rename of one of two names under a uid", [](ZOLTUSERDB *d) { return setUser(d, "ERIN", "erin2", 1030); }, false},
            {"non-ASCII rename onto its own key", [](ZOLTUSERDB *d) { return setUser(d, "\xc3\x89LODIE", "\xc3\xa9lodie", 1031); }, false},
            {"new user between others", [](ZOLTUSERDB *d) { return setUser(d, nullptr, "aaron", 1026); }, false},
            {"new user under a uid two others have", [](ZOLTUSERDB *d) { return setUser(d, nullptr, "carl", 1030); }, false},
            {"uid change moves a user", [](ZOLTUSERDB *d) { return setUser(d, "GINA", "Gina", 1050); }, false},
            {"delete", [](ZOLTUSERDB *d) { return ZOLTUserDBDelete(d, "DAN"); }, false},
            {"two users at once, one renamed to the other's old name", [](ZOLTUSERDB *d) {
                 // A bitwise or runs both changes whatever the first returns, and still yields
                 // nonzero if either failed.
                 return setUser(d, "AARON", "zed", 1026) | setUser(d, "ERIN2", "aaron", 1030, "other");
             }, false},
            {"a failed rename onto an existing user", [](ZOLTUSERDB *d) { return setUser(d, "ZED", "carl", 1026) == -1 ? 0 : -1; }, false},
            {"system account updated in place under another uid", [](ZOLTUSERDB *d) { return setUser(d, "ADMIN", "admin", 1060); }, true},
            {"a later rename", [](ZOLTUSERDB *d) { return setUser(d, "GINA", "gina3", 1050); }, true},
        };
        for (const auto &c : changes) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(c.change(db), 0) << std::hex << SLIBErrorGet();
            std::vector<std::string> changed;
            // The changed keys are read before dumping, since the dump clears them.
            ASSERT_TRUE(zolt::account::changedKeys(db->pPWDName, changed));
            zolt::user::UserTexts full;
            ASSERT_TRUE(zolt::user::fullUserFiles(db, currentUid(db), full));
            bool walked = false;
            // walked reports whether the patch had to walk the whole uid file instead of using the
            // changed users' own uid records.
            const auto patched = zolt::user::patchUserFiles(db, changed, currentUid(db), &walked);
            ASSERT_TRUE(patched.has_value());
            EXPECT_EQ(walked, unmarked || c.walksAfter);
            // The patched text of each file must equal what the full dump computed, file by file.
            const zolt::user::UserTexts texts = patched->files.joined();
            EXPECT_EQ(texts.passwd, full.passwd);
            EXPECT_EQ(texts.shadow, full.shadow);
            EXPECT_EQ(texts.userConf, full.userConf);
            EXPECT_EQ(texts.smb, full.smb);
            ASSERT_EQ(ZOLTUserDBDump(db), 0) << std::hex << SLIBErrorGet();
            // The real dump must leave on disk exactly the full-dump texts.
            EXPECT_EQ(filesOnDisk(), full);
            changed.clear();
            ASSERT_TRUE(zolt::account::changedKeys(db->pPWDName, changed));
            // After a dump no change notes remain, so the next step's patch sees only its own
            // change.
            EXPECT_TRUE(changed.empty());
        }
        ZOLTUserDBClose(db);
    }
}

// The files are patched only when they are provably what the last dump wrote.
TEST_F(UserDbTest, DumpRewritesEveryLineWhenTheFilesCannotBeShownToBeTheLastDumps)
{
    const struct {
        const char *what;
        bool dumpFirst;
        std::function<void()> afterDump;
    } cases[] = {
        {"never dumped since the build", false, [] {}},
        {"a file touched", true, [] { utimensat(AT_FDCWD, "/etc/shadow", nullptr, 0); }},
        {"a file replaced by a copy of itself", true,
         [] { writeFile("/etc/zoltuser.conf", readFile("/etc/zoltuser.conf")); }},
        {"a file missing", true, [] { unlink("/usr/zolt/etc/private/smbpasswd"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        installAccounts();
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        if (c.dumpFirst) {
            ASSERT_EQ(ZOLTUserDBDump(db), 0) << std::hex << SLIBErrorGet();
        }
        c.afterDump();
        // A rename gives the patch a change to handle, so a refusal here comes only from the state
        // of the files.
        ASSERT_EQ(setUser(db, "BOB", "robert", 1027), 0) << std::hex << SLIBErrorGet();
        std::vector<std::string> changed;
        ASSERT_TRUE(zolt::account::changedKeys(db->pPWDName, changed));
        // Each case must refuse to patch, returning no value, so the dump has to write every line.
        EXPECT_FALSE(zolt::user::patchUserFiles(db, changed, currentUid(db)).has_value());
        ZOLTUserDBClose(db);
    }
}

}  // namespace
