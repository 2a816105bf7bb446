// User administration on the account files of a small appliance: creations, updates and
// renames with their side effects on share and group lists, home folders, the FTP chroot
// list, the AFP guest login, the rsync daemon accounts and the daemons' signals.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/crypt.h>
#include <zolt/error.h>
#include <zolt/ftp_chroot.h>
#include <zolt/group.h>
#include <zolt/rsync_account.h>
#include <zolt/str.h>
#include <zolt/user.h>
#include <zolt/user_admin.h>

#include "account_fixture.h"
#include "common/unique_fd.h"
#include "service_support.h"
#include "test_support.h"
#include "share/share_conf.h"
#include "useradmin/followups.h"
#include "useradmin/rename_lists.h"

using namespace zolt::test;

namespace {

using UserPtr = zolt::UniqueMalloc<ZOLTUSER>;

UserPtr record(const char *name, const char *password, int uid = -1, const char *desc = "")
{
    ZOLTUSER *user = nullptr;
    EXPECT_EQ(ZOLTUserAlloc(&user, name, password, uid, -1, desc, "", "", nullptr), 0);
    return UserPtr(user);
}

UserPtr stored(const char *name)
{
    ZOLTUSER *user = nullptr;
    if (ZOLTUserGet(name, &user) != 0) return nullptr;
    return UserPtr(user);
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The value of key in the section [share] of the SMB configuration.
std::string shareKey(const std::string &share, const std::string &key)
{
    const std::string conf = readFile("/usr/zolt/etc/smb.conf");
    const size_t at = conf.find("[" + share + "]\n");
    if (at == std::string::npos) return "(no share)";
    const size_t k = conf.find("\t" + key + "=", at);
    if (k == std::string::npos) return "(no key)";
    const size_t start = k + key.size() + 2;
    return conf.substr(start, conf.find('\n', start) - start);
}

// Adds a line to an account file with a modification time of its own: the caches compare
// times in whole seconds, and a test changes files faster than that.
void appendLine(const std::string &path, const std::string &line)
{
    static time_t next = time(nullptr) + 100;
    struct stat st {};
    stat(path.c_str(), &st);
    writeFile(path, readFile(path) + line + "\n", st.st_mode & 0777);
    const struct timeval times[2] = {{next, 0}, {next, 0}};
    ++next;
    utimes(path.c_str(), times);
}

struct stat statOf(const std::string &path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

const std::string kHomes = "/var/services/homes";

class UserAdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAccounts();
        // Shares that name users directly in each of their three lists.
        writeFile("/usr/zolt/etc/smb.conf",
                  kSmbConf + "[team]\n\tinvalid users=nobody,carol,nobody\n\tcomment=\"\"\n\tpath=/volume1/team\n"
                             "\tguest ok=no\n\tread list=nobody,Bob,@staffers,nobody\n"
                             "\twrite list=nobody,alice,@staff,nobody\n\twriteable=no\n");
        ASSERT_EQ(system("mkdir -p /var/services/homes/alice /var/services/homes/Bob /var/services/homes/carol"), 0);
        writeFile("/etc/zoltinfo.conf", "userHomeEnable=\"yes\"\n");
        writeFile(ZOLT_FTP_CHROOT_CONF, "# confined users\nalice\nBob\n");
    }
    PauseRecorder pauses;  // the rsync daemon's restarts do not wait in real time
};

// ---- renames reach every list, the home folder and the chroot list ----

struct RenameCase {
    const char *label;
    const char *from, *to;
    const char *passwdLine;  // the line the user has afterwards (its start)
    bool listsChange;        // share and group lists name the new spelling
};

void PrintTo(const RenameCase &c, std::ostream *os) { *os << c.label; }

class RenameTest : public UserAdminTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, RenameReachesEveryListHomeAndChrootList)
{
    const RenameCase &c = GetParam();
    const std::string groupBefore = readFile("/etc/group"), smbBefore = readFile("/usr/zolt/etc/smb.conf");
    UserPtr user = stored(c.from);
    ASSERT_TRUE(user);
    UserPtr renamed = record(c.to, user->szPasswd, -1, "renamed");
    ASSERT_EQ(ZOLTUserSet(c.from, renamed.get()), 0) << std::hex << SLIBErrorGet();

    const std::string passwd = readFile("/etc/passwd");
    EXPECT_TRUE(has(passwd, c.passwdLine)) << passwd;
    for (const char *file : {"/etc/shadow", "/usr/zolt/etc/private/smbpasswd", "/etc/zoltuser.conf"})
        EXPECT_TRUE(has(readFile(file), std::string("\n") + c.to + ":")) << file;
    UserPtr after = stored(c.to);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->uid, user->uid);
    EXPECT_STREQ(after->szHome, (kHomes + "/" + c.to).c_str());
    EXPECT_STREQ(after->szPasswd, user->szPasswd);  // the stored password handed back stays

    if (!c.listsChange) {
        EXPECT_EQ(readFile("/etc/group"), groupBefore);
        EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"), smbBefore);
        return;
    }
    const std::string to = c.to;
    EXPECT_TRUE(has(readFile("/etc/group"), "staff:x:65536:" + (to == "alicia" ? "alicia,Bob" : "alice," + to)))
        << readFile("/etc/group");
    if (to == "alicia") {
        EXPECT_EQ(shareKey("team", "write list"), "nobody,alicia,@staff,nobody");
        EXPECT_EQ(shareKey("staffdocs", "write list"), "nobody,@staff,alicia,nobody");
    } else {
        EXPECT_EQ(shareKey("team", "read list"), "nobody," + to + ",@staffers,nobody");
    }
    // Group entries keep their names.
    EXPECT_EQ(shareKey("staffdocs", "read list"), "nobody,@staffers,nobody");
    EXPECT_TRUE(S_ISDIR(statOf(kHomes + "/" + to).st_mode));
    EXPECT_FALSE(fileExists(kHomes + "/" + c.from));
    const std::string chroot = readFile(ZOLT_FTP_CHROOT_CONF);
    EXPECT_TRUE(has(chroot, to + "\n")) << chroot;
    EXPECT_FALSE(has("\n" + chroot, std::string("\n") + c.from + "\n")) << chroot;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenameTest,
                         ::testing::Values(RenameCase{"LetterCase", "Bob", "bob", "\nbob:x:1027:100:renamed:/var/services/homes/bob:", true},
                                           RenameCase{"NewName", "alice", "alicia", "\nalicia:x:1026:100:renamed:", true},
                                           RenameCase{"SameName", "alice", "alice", "\nalice:x:1026:100:renamed:", false}),
                         [](const ::testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.label); });

TEST(UserModifyListConfig, ReplacesMappedEntriesInAnyLetterCaseButNotGroups)
{
    zolt::SzHashOwner map = hashOf({{"BOB", "Robert"}, {"ALICE", "alicia"}});
    struct {
        const char *in;
        int result;
        const char *out;
    } cases[] = {
        {"alice,BOB,@bob,,carol", 1, "alicia,Robert,@bob,carol"},
        {"bob", 1, "Robert"},
        {"carol,@alice", 0, "carol,@alice"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        char *out = nullptr;
        int cb = 0;
        EXPECT_EQ(ZOLTUserModifyListConfig(c.in, &out, &cb, map.get()), c.result) << c.in;
        EXPECT_STREQ(out, c.out);
        if (c.result == 1) {
            free(out);
        } else {
            EXPECT_EQ(out, c.in);  // the input itself
            EXPECT_EQ(cb, static_cast<int>(strlen(c.in) + 1));
        }
    }
    char *out = nullptr;
    int cb = 0;
    EXPECT_EQ(ZOLTUserModifyListConfig(nullptr, &out, &cb, map.get()), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

// The walks of a rename pass over the shares and groups whose raw text cannot name the old
// names: a list spelling a user with letters that only the Unicode tables upper-case to its
// key ("alıce", a dotless i) is renamed all the same, lists naming nobody renamed are left
// as they were, and so is a list whose only match is a group entry.
TEST_F(UserAdminTest, ListRenamesReachSpellingsThatOnlyUnicodeUpperCasingMatches)
{
    ZOLTSHAREDB *db = ZOLTShareDBOpen();
    ASSERT_NE(db, nullptr);
    ZOLTSHARE team{};
    team.szName = const_cast<char *>("team");
    team.szPath = const_cast<char *>("/volume1/team");
    team.szReadList = const_cast<char *>("al\u0131ce");
    team.szWriteList = const_cast<char *>("carol");
    team.szInvalidUsers = const_cast<char *>("carol");
    team.iFType = ZOLT_SHARE_GUEST_READ;
    team.iBrowseable = 1;
    ZOLTSHARE other = team;
    other.szName = const_cast<char *>("other");
    other.szPath = const_cast<char *>("/volume1/other");
    other.szReadList = const_cast<char *>("carol,@alice");
    other.szWriteList = const_cast<char *>("Bob");
    ASSERT_EQ(ZOLTShareDBSet(db, "team", &team), 0) << std::hex << SLIBErrorGet();
    ASSERT_EQ(ZOLTShareDBSet(db, nullptr, &other), 0) << std::hex << SLIBErrorGet();
    ASSERT_EQ(ZOLTShareDBDump(db), 0);
    ZOLTShareDBClose(db);

    zolt::SzHashOwner map = hashOf({{"ALICE", "alicia"}});
    ASSERT_EQ(ZOLTUserModifySmbConf(map.get()), 0) << std::hex << SLIBErrorGet();
    EXPECT_EQ(shareKey("team", "read list"), "nobody,alicia,nobody");
    EXPECT_EQ(shareKey("team", "write list"), "nobody,carol,nobody");
    EXPECT_EQ(shareKey("team", "invalid users"), "nobody,carol,nobody");
    EXPECT_EQ(shareKey("other", "read list"), "nobody,carol,@alice,nobody");
    EXPECT_EQ(shareKey("other", "write list"), "nobody,Bob,nobody");
}

// The configuration a full dump of the share set writes from its records now.
std::string fullShareConf()
{
    std::string text;
    ZOLTSHAREDB *db = ZOLTShareDBOpen();
    EXPECT_NE(db, nullptr);
    if (db) {
        EXPECT_TRUE(zolt::share::fullConf(db, text));
    }
    ZOLTShareDBClose(db);
    return text;
}

ZOLTSHARE shareWithLists(const char *name, const char *deny, const char *write, const char *read)
{
    ZOLTSHARE share{};
    share.szName = const_cast<char *>(name);
    share.szPath = const_cast<char *>("/volume1/any");
    share.szInvalidUsers = const_cast<char *>(deny);
    share.szWriteList = const_cast<char *>(write);
    share.szReadList = const_cast<char *>(read);
    share.iFType = ZOLT_SHARE_GUEST_READ;
    share.iBrowseable = 1;
    return share;
}

zolt::UniqueMalloc<ZOLTGROUP> groupOf(const char *name, int gid, std::vector<const char *> members)
{
    members.push_back(nullptr);
    ZOLTGROUP *group = nullptr;
    EXPECT_EQ(ZOLTGroupAlloc2(&group, name, gid, members.data()), 0);
    return zolt::UniqueMalloc<ZOLTGROUP>(group);
}

// While the share and group files are what the last dump wrote, a rename finds the lists
// naming the user from them (in any letter case, under names that only the Unicode tables
// upper-case) and from the share and group changed since that dump, and writes exactly
// what a full dump would. Once the files are edited by other means, the sets are read from
// them again and a rename reaches every list all the same.
TEST_F(UserAdminTest, RenamesFindListsInTheFilesTheLastDumpWroteAndInChangesSince)
{
    UserPtr alicia = record("alicia", "pw");
    ASSERT_EQ(ZOLTUserSet(nullptr, alicia.get()), 0);
    ZOLTSHAREDB *shares = ZOLTShareDBOpen();
    ASSERT_NE(shares, nullptr);
    const ZOLTSHARE ete = shareWithLists("\xc3\xa9t\xc3\xa9", "", "", "ALICE,carol"),
                    zoo = shareWithLists("Zoo", "carol,aLiCe", "alicex", "");
    ASSERT_EQ(ZOLTShareDBSet(shares, nullptr, &ete), 0) << std::hex << SLIBErrorGet();
    ASSERT_EQ(ZOLTShareDBSet(shares, nullptr, &zoo), 0) << std::hex << SLIBErrorGet();
    ASSERT_EQ(ZOLTShareDBDump(shares), 0);
    ZOLTShareDBClose(shares);
    ASSERT_EQ(ZOLTGroupSet(nullptr, groupOf("\xc3\xa9quipe", -1, {"carol", "alice"}).get()), 0) << std::hex << SLIBErrorGet();

    // Changed since: stored, not yet written back.
    shares = ZOLTShareDBOpen();
    ZOLTGROUPDB *groups = ZOLTGroupDBOpen();
    ASSERT_TRUE(shares && groups);
    const ZOLTSHARE late = shareWithLists("late", "", "Alice", "");
    ASSERT_EQ(ZOLTShareDBSet(shares, nullptr, &late), 0);
    ASSERT_EQ(ZOLTGroupDBSet(groups, nullptr, 0, groupOf("latecomers", 65600, {"alice"}).get()), 0);
    zolt::SzHashOwner map = hashOf({{"ALICE", "alicia"}});
    EXPECT_EQ(zolt::useradmin::renameInShares(shares, map.get()), 0) << std::hex << SLIBErrorGet();
    EXPECT_EQ(zolt::useradmin::renameInGroups(groups, nullptr, map.get()), 0) << std::hex << SLIBErrorGet();
    ZOLTShareDBClose(shares);
    ZOLTGroupDBClose(groups);

    const struct {
        const char *share, *list, *value;
    } lists[] = {
        {"\xc3\xa9t\xc3\xa9", "read list", "nobody,alicia,carol,nobody"},
        {"Zoo", "invalid users", "nobody,carol,alicia,nobody"},
        {"Zoo", "write list", "nobody,alicex,nobody"},
        {"late", "write list", "nobody,alicia,nobody"},
        {"team", "write list", "nobody,alicia,@staff,nobody"},
        {"staffdocs", "write list", "nobody,@staff,alicia,nobody"},
    };
    for (const auto &l : lists) EXPECT_EQ(shareKey(l.share, l.list), l.value) << l.share << " " << l.list;
    EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"), fullShareConf());
    std::string group = readFile("/etc/group");
    for (const char *line : {"\nstaff:x:65536:alicia,Bob\n", ":carol,alicia\n", "\nlatecomers:x:65600:alicia\n"})
        EXPECT_TRUE(has(group, line)) << line << " in " << group;

    rewrite("/usr/zolt/etc/smb.conf", readFile("/usr/zolt/etc/smb.conf") + "[added]\n\tpath=/volume1/added\n\tread list=ALICIA\n");
    rewrite("/etc/group", group + "added:x:65601:alicia\n");
    UserPtr renamed = record("alice2", stored("alicia")->szPasswd);
    ASSERT_EQ(ZOLTUserSet("alicia", renamed.get()), 0) << std::hex << SLIBErrorGet();
    EXPECT_EQ(shareKey("added", "read list"), "nobody,alice2,nobody");
    EXPECT_EQ(shareKey("late", "write list"), "nobody,alice2,nobody");
    EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"), fullShareConf());
    group = readFile("/etc/group");
    for (const char *line : {"\nadded:x:65601:alice2\n", "\nlatecomers:x:65600:alice2\n"})
        EXPECT_TRUE(has(group, line)) << line << " in " << group;
}

// ---- lists of users ----

TEST_F(UserAdminTest, ThreeUsersOfWhichOneExistsWriteTheOtherTwo)
{
    for (bool chrootBroken : {false, true}) {
        SCOPED_TRACE(chrootBroken ? "chroot list unreadable" : "chroot list fine");
        const std::string suffix = chrootBroken ? "2" : "1";
        if (chrootBroken) {
            unlink(ZOLT_FTP_CHROOT_CONF);
            ASSERT_EQ(mkdir(ZOLT_FTP_CHROOT_CONF, 0755), 0);
        }
        UserPtr dave = record(("dave" + suffix).c_str(), "pw"), alice = record("alice", "pw"),
                erin = record(("erin" + suffix).c_str(), "pw");
        const char *olds[] = {nullptr, nullptr, nullptr};
        ZOLTUSER *users[] = {dave.get(), alice.get(), erin.get()};
        LogCapture log;
        EXPECT_EQ(ZOLTUserSetList(olds, users, 3), chrootBroken ? -1 : 0);
        EXPECT_TRUE(log.contains("UserSetNew() failed. zolterr=0x1C00"));
        for (ZOLTUSER *u : {dave.get(), erin.get()}) {
            UserPtr s = stored(u->szName);
            ASSERT_TRUE(s) << u->szName;
            EXPECT_EQ(s->uid, u->uid);  // the uid chosen is handed back
            EXPECT_GE(u->uid, 1031);
            const struct stat home = statOf(kHomes + "/" + u->szName);
            EXPECT_TRUE(S_ISDIR(home.st_mode));
            EXPECT_EQ(home.st_uid, static_cast<uid_t>(u->uid));
            EXPECT_EQ(home.st_gid, 100u);
        }
        EXPECT_NE(dave->uid, erin->uid);
        EXPECT_EQ(stored("alice")->uid, 1026);
    }
}

TEST_F(UserAdminTest, BadPairsFailAndEmptyListsDoNothing)
{
    EXPECT_EQ(ZOLTUserSet(nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(ZOLTUserSetList(nullptr, nullptr, 0), -1);
    const char *olds[] = {nullptr};
    ZOLTUSER *users[] = {nullptr};
    EXPECT_EQ(ZOLTUserSetList(olds, users, 0), 0);
    EXPECT_EQ(ZOLTUserSetList(olds, users, 1), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    // Renaming a user that does not exist, or onto one that does.
    UserPtr ghost = record("ghost2", "pw"), bob = record("Bob", "pw");
    EXPECT_EQ(ZOLTUserSet("ghost", ghost.get()), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOUSER);
    EXPECT_EQ(ZOLTUserSet("alice", bob.get()), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_USEREXIST);
    // The same old name twice in one list: the second is refused.
    UserPtr a1 = record("alicia", "pw"), a2 = record("alys", "pw");
    const char *twice[] = {"alice", "ALICE"};
    ZOLTUSER *pair[] = {a1.get(), a2.get()};
    EXPECT_EQ(ZOLTUserSetList(twice, pair, 2), 0);
    EXPECT_TRUE(stored("alicia"));
    EXPECT_FALSE(stored("alys"));
    // A rename that cannot be written (a description that would add a line) renames nobody
    // in the lists, while the other user of the call is written.
    UserPtr bad = record("carla", "pw", -1, "two\nlines"), dave = record("dave", "pw");
    const char *olds2[] = {"carol", nullptr};
    ZOLTUSER *users2[] = {bad.get(), dave.get()};
    EXPECT_EQ(ZOLTUserSetList(olds2, users2, 2), 0);
    EXPECT_TRUE(stored("carol") && stored("dave"));
    EXPECT_FALSE(stored("carla"));
    EXPECT_EQ(shareKey("team", "invalid users"), "nobody,carol,nobody");
    EXPECT_EQ(shareKey("staffdocs", "invalid users"), "nobody,carol,nobody");
}

// ---- a rename whose writer died is finished by the next call ----

TEST_F(UserAdminTest, NextCallFinishesListsOfARenameWhoseWriterDiedBeforeTheirWriteBack)
{
    const std::string groupBefore = readFile("/etc/group"), smbBefore = readFile("/usr/zolt/etc/smb.conf");
    UserPtr alicia = record("alicia", stored("alice")->szPasswd);
    ASSERT_EQ(ZOLTUserSet("alice", alicia.get()), 0);
    // As a writer killed after the account files and its share and group records, before
    // their write-back, leaves them: the follow-up pending and the text lists at the old
    // name, which the next open builds the sets from.
    ASSERT_TRUE(zolt::useradmin::saveFollowups({{true, "alice", "alicia", alicia->uid, alicia->gid}}));
    const time_t later = time(nullptr) + 200;
    for (const auto &[path, text] : {std::pair{"/etc/group", groupBefore}, {"/usr/zolt/etc/smb.conf", smbBefore}}) {
        writeFile(path, text);
        const struct timeval times[2] = {{later, 0}, {later, 0}};
        utimes(path, times);
    }

    UserPtr zed = record("zed", "pw");
    ASSERT_EQ(ZOLTUserSet(nullptr, zed.get()), 0);
    const std::string group = readFile("/etc/group");
    EXPECT_TRUE(has(group, "staff:x:65536:Bob,alicia\n")) << group;
    EXPECT_EQ(shareKey("team", "write list"), "nobody,@staff,alicia,nobody");
    EXPECT_EQ(shareKey("staffdocs", "write list"), "nobody,@staff,alicia,nobody");
    EXPECT_EQ(shareKey("team", "read list"), "nobody,Bob,@staffers,nobody");
    EXPECT_FALSE(fileExists(zolt::useradmin::kFollowupFile));
}

// ---- home folders: a name never leaves the homes directory, links are not followed ----

TEST_F(UserAdminTest, HomeFoldersStayInTheHomesDirectory)
{
    const struct stat servicesBefore = statOf("/var/services");
    for (const char *name : {".", ".."}) {
        UserPtr user = record(name, "pw");
        EXPECT_EQ(ZOLTUserSet(nullptr, user.get()), -1) << name;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_USERREC);
        UserPtr rename = record(name, "pw");
        EXPECT_EQ(ZOLTUserSet("alice", rename.get()), -1) << name;
    }
    EXPECT_TRUE(S_ISDIR(statOf(kHomes + "/alice").st_mode));
    EXPECT_EQ(statOf("/var/services").st_uid, servicesBefore.st_uid);
    EXPECT_FALSE(has(readFile("/etc/passwd"), "\n.:") || has(readFile("/etc/passwd"), "\n..:"));

    // A link planted where a new home goes is neither followed nor given away.
    ASSERT_EQ(mkdir("/var/victim", 0700), 0);
    ASSERT_EQ(symlink("/var/victim", (kHomes + "/mallory").c_str()), 0);
    UserPtr mallory = record("mallory", "pw");
    EXPECT_EQ(ZOLTUserSet(nullptr, mallory.get()), 0);
    EXPECT_EQ(statOf("/var/victim").st_uid, 0u);
    EXPECT_TRUE(S_ISLNK(statOf(kHomes + "/mallory").st_mode));

    // A name the shell would read otherwise moves like any other (here read from the files).
    // (A shell would run in the caller's directory.)
    ASSERT_EQ(chdir("/tmp"), 0);
    const std::string odd = "o'brien $(touch owned)";
    appendLine("/etc/passwd", odd + ":x:1040:100::/x:/bin/sh");
    appendLine("/etc/shadow", odd + ":$1$kl$0123456789abcdefghijkl:19003:0:99999:7:::");
    ASSERT_EQ(mkdir((kHomes + "/" + odd).c_str(), 0755), 0);
    UserPtr obrien = record("obrien", "pw");
    EXPECT_EQ(ZOLTUserSet(odd.c_str(), obrien.get()), 0);
    EXPECT_TRUE(S_ISDIR(statOf(kHomes + "/obrien").st_mode));
    EXPECT_FALSE(fileExists("/tmp/owned"));

    // A folder already at the new path does not swallow the old one.
    ASSERT_EQ(mkdir((kHomes + "/carla").c_str(), 0755), 0);
    UserPtr carla = record("carla", "pw");
    EXPECT_EQ(ZOLTUserSet("carol", carla.get()), 0);
    EXPECT_TRUE(S_ISDIR(statOf(kHomes + "/carol").st_mode));
    EXPECT_FALSE(fileExists(kHomes + "/carla/carol"));
}

// ---- the AFP guest login follows the guest's password ----

TEST_F(UserAdminTest, GuestLoginOverAfpFollowsTheGuestPassword)
{
    struct {
        const char *before, *password, *after;
    } cases[] = {
        {"-uamlist uams_noguest.so,uams_dhx.so\n", "", "-uamlist uams_guest.so,uams_dhx.so\n"},
        {"-uamlist uams_guest.so,uams_dhx.so\n", "secret", "-uamlist uams_noguest.so,uams_dhx.so\n"},
        {"-uamlist uams_guest.so\n", "", "-uamlist uams_guest.so\n"},
        {"- other settings uams_noguest.so\n", "", "- other settings uams_noguest.so\n"},  // no -uamlist line
    };
    for (const auto &c : cases) {
        writeFile(ZOLT_AFPD_CONF, c.before);
        UserPtr guest = record("guest", c.password, -1, "Guest");
        EXPECT_EQ(ZOLTUserSet("guest", guest.get()), 0);
        EXPECT_EQ(readFile(ZOLT_AFPD_CONF), c.after) << c.before << c.password;
        EXPECT_FALSE(fileExists(ZOLT_AFPD_CONF_TMP));
    }
    unlink(ZOLT_AFPD_CONF);
    LogCapture log;
    UserPtr guest = record("guest", "", -1, "Guest");
    EXPECT_EQ(ZOLTUserSet("guest", guest.get()), 0);  // logged only
    EXPECT_TRUE(log.contains("SDKISetGuestAfpd failed. zolterr=0x0700"));
    EXPECT_EQ(SDKISetGuestAfpd(0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOFILE);
}

// ---- the rsync daemon accounts ----

std::string secretOf(const std::string &name)
{
    char secret[3074] = {};
    if (ZOLTNetBackupGetServerPasswd(name.c_str(), secret, sizeof secret) != 0) return "(none)";
    return secret;
}

TEST_F(UserAdminTest, RsyncAccountFollowsRenamesToAndFromRsync)
{
    installRsyncdScript();
    writeFile("/etc/rsyncd.conf", "auth users = root\nsecrets file = /etc/rsyncd.secrets\n");
    writeFile("/etc/rsyncd.secrets", "root:x|y\n", 0640);
    LogCapture log;
    UserPtr rsync = record("rsync", "first secret");
    ASSERT_EQ(ZOLTUserSet(nullptr, rsync.get()), 0);
    EXPECT_TRUE(has(readFile("/etc/rsyncd.conf"), "auth users = root,rsync\n"));
    EXPECT_TRUE(has(readFile("/etc/group"), "smmsp:x:25:smmsp,rsync\n")) << readFile("/etc/group");
    const std::string firstSecret = secretOf("rsync");

    // rsync -> robert: the account and the mail group membership go.
    UserPtr robert = record("robert", stored("rsync")->szPasswd);
    ASSERT_EQ(ZOLTUserSet("rsync", robert.get()), 0);
    EXPECT_TRUE(has(readFile("/etc/rsyncd.conf"), "auth users = root\n"));
    EXPECT_EQ(secretOf("rsync"), "(none)");
    EXPECT_TRUE(has(readFile("/etc/group"), "smmsp:x:25:smmsp\n"));

    // robert -> rsync with a new password: the account comes back with a secret made from it.
    UserPtr back = record("rsync", "second secret");
    ASSERT_EQ(ZOLTUserSet("robert", back.get()), 0);
    EXPECT_TRUE(has(readFile("/etc/rsyncd.conf"), "auth users = root,rsync\n"));
    EXPECT_TRUE(has(readFile("/etc/group"), "smmsp:x:25:smmsp,rsync\n"));
    const std::string secret = secretOf("rsync");
    char digest[769] = {}, scrambled[769] = {};
    ASSERT_EQ(ZOLTNetBkpCryptPass("second secret", digest, sizeof digest), 0);
    ASSERT_EQ(ZOLTStrCrypt("second secret", scrambled, sizeof scrambled), 0);
    EXPECT_EQ(secret, std::string(digest) + "|" + SzBase64EncodeOneLine(scrambled, 13));
    EXPECT_NE(secret, firstSecret);

    // An update of rsync that keeps the password keeps the secret.
    UserPtr same = record("rsync", stored("rsync")->szPasswd, -1, "kept");
    ASSERT_EQ(ZOLTUserSet("rsync", same.get()), 0);
    EXPECT_EQ(secretOf("rsync"), secret);
    for (const std::string &line : log.messages()) {
        EXPECT_FALSE(has(line, "secret")) << line;
        EXPECT_FALSE(has(line, secret.substr(0, 13))) << line;
    }
}

// ---- the daemons are told ----

TEST_F(UserAdminTest, EventDaemonHearsEveryCallAndTheSchedulerWhenSupported)
{
    DaemonStandIn scemd("scemd", ZOLT_SCEMD_PID_FILE);
    DaemonStandIn scheduler("scheduled", "/var/run/scheduler.pid");
    for (bool download : {false, true}) {
        writeFile("/etc.defaults/zoltinfo.conf", download ? "support_download=\"yes\"\n" : "support_download=\"no\"\n");
        UserPtr ok = record(download ? "frank" : "fred", "pw"), bad = record("ghost2", "pw");
        const std::vector<int> toScheduler = download ? std::vector<int>{10} : std::vector<int>{};
        EXPECT_EQ(ZOLTUserSet(nullptr, ok.get()), 0);
        EXPECT_EQ(scemd.received(), std::vector<int>{47});
        EXPECT_EQ(scheduler.received(), toScheduler);
        EXPECT_EQ(ZOLTUserSet("ghost", bad.get()), -1);
        EXPECT_EQ(scemd.received(), std::vector<int>{47});
        EXPECT_EQ(scheduler.received(), toScheduler);
    }
    // A pid file naming another program: that program gets nothing.
    DaemonStandIn impostor("impostor", ZOLT_SCEMD_PID_FILE);
    UserPtr more = record("gina", "pw");
    EXPECT_EQ(ZOLTUserSet(nullptr, more.get()), 0);
    EXPECT_EQ(impostor.received(), std::vector<int>{});
}

// ---- the FTP chroot list ----

std::vector<std::string> chrootNames()
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(1024));
    const int n = ZOLTFTPEnumChrootUser(list.addr());
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.emplace_back(SzSLIBSzListGet(list.get(), i));
    return names;
}

TEST(FtpChrootList, NamesInOtherLetterCaseAreNeitherAddedTwiceNorKept)
{
    mkdir("/usr/zolt/etc", 0755);
    EXPECT_EQ(chrootNames(), std::vector<std::string>{});  // no file yet
    EXPECT_EQ(ZOLTFTPDeleteChrootUser(listOf({"alice"}).get()), 0);
    EXPECT_FALSE(fileExists(ZOLT_FTP_CHROOT_CONF));
    EXPECT_EQ(ZOLTFTPAddChrootUser(listOf({"alice", "Bob", "BOB"}).get()), 0);
    EXPECT_EQ(readFile(ZOLT_FTP_CHROOT_CONF), "alice\nBob\n");
    writeFile(ZOLT_FTP_CHROOT_CONF, "# confined\n\nalice\nBob\nDOM\\carol\n");
    ASSERT_EQ(chmod(ZOLT_FTP_CHROOT_CONF, 0600), 0);
    EXPECT_EQ(ZOLTFTPAddChrootUser(listOf({"ALICE", "dave"}).get()), 0);
    EXPECT_EQ(readFile(ZOLT_FTP_CHROOT_CONF), "alice\nBob\nDOM\\carol\ndave\n");
    EXPECT_EQ(statOf(ZOLT_FTP_CHROOT_CONF).st_mode & 0777, 0600u);
    EXPECT_EQ(chrootNames(), (std::vector<std::string>{"alice", "Bob", "dave"}));
    writeFile("/etc/zoltinfo.conf", "enableduserhome=\"YES\"\n");
    EXPECT_EQ(chrootNames(), (std::vector<std::string>{"alice", "Bob", "dave", "DOM\\carol"}));
    EXPECT_EQ(ZOLTFTPDeleteChrootUser(listOf({"bob", "DAVE"}).get()), 0);
    EXPECT_EQ(readFile(ZOLT_FTP_CHROOT_CONF), "alice\nDOM\\carol\n");
    EXPECT_EQ(ZOLTFTPAddChrootUser(listOf({"evil\nroot"}).get()), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(ZOLTFTPAddChrootUser(nullptr), -1);
    EXPECT_EQ(ZOLTFTPDeleteChrootUser(nullptr), -1);
}

}  // namespace
