/*
 * Tests the rsync account functions: which names the daemon serves, the DES crypt of a password,
 * the edits to the auth users line of the daemon configuration and to the name:secret lines of the
 * secrets file, and the combined change that stops and restarts the daemon around both edits. Each
 * test writes the files it needs through the support helpers and reads them back whole, so every
 * expected text is exact. Failures are checked by their SLIB error code through codeOf and, where
 * shown, by captured log lines. Refused calls must also leave the files byte for byte as they
 * were.
 */
#include <crypt.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/rsync_account.h>

#include "service_support.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// The daemon's configuration as the appliance ships it, around the lines this module owns.
std::string conf(const std::string &authLine)
{
    // With an empty authLine the result keeps a blank line where the auth users line would stand,
    // so a test can tell whether a new line goes there or is appended at the end of the file.
    return "uid = root\nlock file = /var/run/rsyncd.lock\n" + authLine + "\n[NetBackup]\n\tpath = /var/services/NetBackup\n";
}

std::string rsyncdConf() { return readFile(ZOLT_RSYNCD_CONF); }
std::string secrets() { return readFile(ZOLT_RSYNCD_SECRETS); }

// Asks the getter for the secret of name with a buffer of size bytes, returning it, or "(failed)"
// when the getter does not return 0.
std::string secretOf(const char *name, int size = 64)
{
    // The buffer starts filled with 'x', not zeros, so an empty secret reads as "" only if the
    // getter writes the terminator itself.
    std::vector<char> out(static_cast<size_t>(size), 'x');
    return ZOLTNetBackupGetServerPasswd(name, out.data(), size) == 0 ? out.data() : "(failed)";
}

TEST(RsyncAccount, ServedAccounts)
{
    // Served names are compared without regard to case; "rsyncd", which only starts with a served
    // name, the empty name and null all give 0.
    const std::pair<const char *, int> cases[] = {{"root", 1}, {"ADMIN", 1}, {"Rsync", 1}, {"rsyncd", 0},
                                                  {"", 0},     {"bob", 0},   {nullptr, 0}};
    for (const auto &[name, served] : cases) EXPECT_EQ(NetBackupIsRsyncUser(name), served) << (name ? name : "(null)");
}

TEST(RsyncAccount, CryptPassIsTheDesCryptWithTheSaltSetting)
{
    // The expected value is computed independently with the reentrant crypt_rn; make_unique
    // value-initialises crypt_data, so it starts zeroed.
    auto des = [](const char *password, const char *salt) {
        auto data = std::make_unique<crypt_data>();
        return std::string(crypt_rn(password, salt, data.get(), sizeof(crypt_data)));
    };
    char out[32];
    ASSERT_EQ(ZOLTNetBkpCryptPass("secret", out, sizeof out), 0);
    EXPECT_EQ(out, des("secret", ZOLT_NETBKP_SALT_DEFAULT));
    // A traditional DES crypt result is 13 characters: the two salt characters followed by eleven
    // of hash.
    EXPECT_EQ(strlen(out), 13u);

    // Setting the salt key in the defaults file changes the salt of the next call, so the result
    // must match crypt with "ab".
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, ZOLT_NETBKP_SALT_KEY "=\"ab\"\n");
    ASSERT_EQ(ZOLTNetBkpCryptPass("secret", out, sizeof out), 0);
    EXPECT_EQ(out, des("secret", "ab"));

    // Fourteen bytes hold the 13 characters and the terminator, the smallest buffer that is
    // accepted.
    char exact[14];
    EXPECT_EQ(ZOLTNetBkpCryptPass("secret", exact, sizeof exact), 0);
    char shorter[13];
    // One byte short is refused with SLIB_E_BUFSIZE; because shorter is never initialised, the
    // next check shows the failing call zeroes all 13 bytes.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetBkpCryptPass("secret", shorter, sizeof shorter), -1); }), SLIB_E_BUFSIZE);
    EXPECT_EQ(std::string(shorter, sizeof shorter), std::string(sizeof shorter, '\0'));
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetBkpCryptPass(nullptr, out, sizeof out), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetBkpCryptPass("x", out, -1), -1); }), SLIB_E_PARAM);
}

TEST(RsyncAccount, AuthUsersLine)
{
    // Additions append a comma and the name and skip a name already listed in any case or spacing;
    // deleting the only name leaves "auth users ="; a modify whose old name is absent appends the
    // new one; a modify to the same name changes nothing.
    struct Case {
        const char *before;  // the auth users line, or "" for none
        const char *oldName, *newName;
        int type;
        const char *after;
    } cases[] = {
        {"auth users = root", nullptr, "rsync", RSYNC_ACCOUNT_ADD, "auth users = root,rsync"},
        {"auth users = root,Rsync", nullptr, "rsync", RSYNC_ACCOUNT_ADD, "auth users = root,Rsync"},
        {"auth users = root, rsync", nullptr, "RSYNC", RSYNC_ACCOUNT_ADD, "auth users = root, rsync"},
        {"auth users = rsync", "rsync", nullptr, RSYNC_ACCOUNT_DELETE, "auth users ="},
        {"auth users =", nullptr, "rsync", RSYNC_ACCOUNT_ADD, "auth users = rsync"},
        {"auth users = root,rsync", "root", "root", RSYNC_ACCOUNT_MODIFY, "auth users = root,rsync"},
        {"auth users = root,rsync", "rsync", "backup", RSYNC_ACCOUNT_MODIFY, "auth users = root,backup"},
        {"auth users = root", "rsync", "backup", RSYNC_ACCOUNT_MODIFY, "auth users = root,backup"},
        {"auth users = root", "rsync", nullptr, RSYNC_ACCOUNT_DELETE, "auth users = root"},
        {"", nullptr, "rsync", RSYNC_ACCOUNT_ADD, "auth users = rsync"},
        {"", "rsync", nullptr, RSYNC_ACCOUNT_DELETE, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " / " + std::to_string(c.type));
        writeFile(ZOLT_RSYNCD_CONF, conf(c.before));
        // Every case must succeed, and the whole file is compared afterwards, so the lines around
        // the auth users line must stay as they were.
        ASSERT_EQ(NetBackupSetAuthUser(c.oldName, c.newName, c.type), 0);
        std::string expected = conf(c.after);
        // The new line comes after the section, not in the blank line conf leaves.
        if (!*c.before && *c.after) expected = conf("") + c.after + "\n";  // appended at the end
        EXPECT_EQ(rsyncdConf(), expected);
    }
}

TEST(RsyncAccount, AuthUsersRefusals)
{
    const std::string before = conf("auth users = root");
    writeFile(ZOLT_RSYNCD_CONF, before);
    const std::string longName(115, 'u');
    struct Case {
        const char *oldName, *newName;
        int type;
        int code;
    } cases[] = {
        {nullptr, nullptr, RSYNC_ACCOUNT_ADD, SLIB_E_PARAM},
        {"root", nullptr, RSYNC_ACCOUNT_MODIFY, SLIB_E_PARAM},
        {nullptr, nullptr, RSYNC_ACCOUNT_DELETE, SLIB_E_PARAM},
        {nullptr, "a,b", RSYNC_ACCOUNT_ADD, SLIB_E_PARAM},
        {nullptr, "a b", RSYNC_ACCOUNT_ADD, SLIB_E_PARAM},
        {nullptr, "a\nsecrets file = /tmp/x", RSYNC_ACCOUNT_ADD, SLIB_E_PARAM},
        {nullptr, "", RSYNC_ACCOUNT_ADD, SLIB_E_PARAM},
        {nullptr, longName.c_str(), RSYNC_ACCOUNT_ADD, SLIB_E_BUFSIZE},  // would pass 127 bytes
    };
    // Null names for the operation that needs them, and names holding a comma, a blank, a line
    // break or nothing, give SLIB_E_PARAM; only those refusals are checked for the bad parameters
    // log line.
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(NetBackupSetAuthUser(c.oldName, c.newName, c.type), -1); }), c.code);
        if (c.code == SLIB_E_PARAM) {
            EXPECT_TRUE(log.contains("netbkp_set_server_passwd NetBackupSetAuthUser("));
            EXPECT_TRUE(log.contains(") : bad parameters"));
        }
        EXPECT_EQ(rsyncdConf(), before);
    }
    // A line of 128 bytes or more cannot be read: the change fails with the read's code.
    const std::string tooLong = conf("auth users = " + std::string(115, 'u'));
    // Here the existing line itself is 13 + 115 = 128 bytes, so reading it fails before any change
    // and the file is kept.
    writeFile(ZOLT_RSYNCD_CONF, tooLong);
    LogCapture log;
    EXPECT_EQ(codeOf([] { EXPECT_EQ(NetBackupSetAuthUser(nullptr, "rsync", RSYNC_ACCOUNT_ADD), -1); }), SLIB_E_BUFSIZE);
    EXPECT_TRUE(log.contains("): SLIBFileGetLine(szStrFile=[/etc/rsyncd.conf], szKey=[auth users]) failed"));
    EXPECT_EQ(rsyncdConf(), tooLong);
}

TEST(RsyncAccount, SecretsFileIsCreatedRestrictedAndLinesReplaced)
{
    ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "rsync", "d1g3st|c2VjcmV0"), 0);
    struct stat st;
    ASSERT_EQ(stat(ZOLT_RSYNCD_SECRETS, &st), 0);
    // Masking with 07777 keeps only the permission bits and drops the file type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 25u);
    EXPECT_EQ(secrets(), "rsync:d1g3st|c2VjcmV0\n");

    // The file is made world-readable first, so the checks below show that each later write
    // restores mode 0640 and group 25.
    ASSERT_EQ(chmod(ZOLT_RSYNCD_SECRETS, 0644), 0);
    // The "xroot" line comes before "root", so a lookup that matched a name as a mere suffix would
    // hit the wrong line.
    writeFile(ZOLT_RSYNCD_SECRETS, "# secrets\nxroot:other\nroot:old\nrsync:d1g3st|c2VjcmV0\n", 0644);
    ASSERT_EQ(NetBackupSetRsyncdSecrets("root", "root", "new"), 0);
    ASSERT_EQ(NetBackupSetRsyncdSecrets("rsync", "backup", "b"), 0);
    ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "backup", "b2"), 0);  // its own line, not a second one
    ASSERT_EQ(NetBackupSetRsyncdSecrets(nullptr, "rsync", "r"), 0);
    // The comment and xroot lines are untouched, root's line is replaced, the line renamed from
    // rsync is updated by the null-old-name call, and rsync is appended again at the end.
    EXPECT_EQ(secrets(), "# secrets\nxroot:other\nroot:new\nbackup:b2\nrsync:r\n");
    ASSERT_EQ(stat(ZOLT_RSYNCD_SECRETS, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, 25u);

    EXPECT_EQ(secretOf("root"), "new");  // not the line of "xroot" before it
    // The name admin reads the root line.
    EXPECT_EQ(secretOf("admin"), "new");
    EXPECT_EQ(secretOf("backup"), "b2");
    // A size of 2 cannot hold "b2" and its terminator, so the getter fails.
    EXPECT_EQ(secretOf("backup", 2), "(failed)");
    EXPECT_EQ(secretOf("nobody"), "(failed)");
    EXPECT_EQ(secretOf("oot"), "(failed)");

    // Deleting a name that has no line still succeeds, so the second call returns 0 and the file
    // stays the same.
    ASSERT_EQ(NetBackupDelSecret("backup"), 0);
    ASSERT_EQ(NetBackupDelSecret("backup"), 0);
    EXPECT_EQ(secrets(), "# secrets\nxroot:other\nroot:new\nrsync:r\n");
}

// Names past the width of a fixed lookup key still choose their own line only.
TEST(RsyncAccount, LongNamesMatchWhole)
{
    // The names are 14, 15 and 16 bytes long and share their first 14 bytes, so only a comparison
    // of the whole name keeps them apart.
    const std::string shorter = "abcdefghijklmn", longer = "abcdefghijklmnop";
    writeFile(ZOLT_RSYNCD_SECRETS, longer + ":L\n" + shorter + "o:X\n" + shorter + ":S\nkey:\n");
    ASSERT_EQ(NetBackupSetRsyncdSecrets(shorter.c_str(), shorter.c_str(), "S2"), 0);
    ASSERT_EQ(NetBackupSetRsyncdSecrets((shorter + "o").c_str(), (shorter + "o").c_str(), "X2"), 0);
    // Each update rewrote only its own line in its own place; the 16-byte name's line, which comes
    // first, kept its secret.
    EXPECT_EQ(secrets(), longer + ":L\n" + shorter + "o:X2\n" + shorter + ":S2\nkey:\n");
    EXPECT_EQ(secretOf(longer.c_str()), "L");
    EXPECT_EQ(secretOf("key"), "");
    // Deleting the 15-byte name removes only its line, not the 14-byte name's line after it.
    ASSERT_EQ(NetBackupDelSecret((shorter + "o").c_str()), 0);
    EXPECT_EQ(secrets(), longer + ":L\n" + shorter + ":S2\nkey:\n");
}

TEST(RsyncAccount, SecretsRefusals)
{
    writeFile(ZOLT_RSYNCD_SECRETS, "root:x\n", 0640);
    // "root:" is 5 bytes, so with this secret the line would be 3090 bytes long, which is refused
    // with SLIB_E_BUFSIZE.
    const std::string line3090(3090 - 5, 's');
    struct Case {
        const char *oldName, *newName, *secret;
        int code;
    } cases[] = {
        {nullptr, nullptr, "s", SLIB_E_PARAM},       {nullptr, "rsync", nullptr, SLIB_E_PARAM},
        {nullptr, "a:b", "s", SLIB_E_PARAM},         {nullptr, "rsync", "s\nroot:mine", SLIB_E_PARAM},
        {"a\nb", "rsync", "s", SLIB_E_PARAM},        {nullptr, "", "s", SLIB_E_PARAM},
        {nullptr, "root", line3090.c_str(), SLIB_E_BUFSIZE},
    };
    // A colon in the name, a line break in the secret or old name, an empty name, or a null new
    // name or secret gives SLIB_E_PARAM, and the file keeps its one line.
    for (const Case &c : cases) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(NetBackupSetRsyncdSecrets(c.oldName, c.newName, c.secret), -1); }), c.code);
        EXPECT_EQ(secrets(), "root:x\n");
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(NetBackupDelSecret(nullptr), -1); }), SLIB_E_PARAM);
    // Without the file, deleting fails on stat with SLIB_E_STAT and logs errno 2, which is ENOENT.
    unlink(ZOLT_RSYNCD_SECRETS);
    LogCapture log;
    EXPECT_EQ(codeOf([] { EXPECT_EQ(NetBackupDelSecret("root"), -1); }), SLIB_E_STAT);
    EXPECT_TRUE(log.contains("netbkp_del_secret NetBackupDelSecret("));
    EXPECT_TRUE(log.contains("): stat(/etc/rsyncd.secrets) failed! error_code[2]="));
}

// The whole change with the daemon's control script: stopped first, started last, also
// when the change fails half-way.
TEST(RsyncAccount, ChangesRunBetweenStopAndStart)
{
    // The recorder and the installed control script note each pause and each script run, so the
    // order of stop, edit and start can be checked.
    PauseRecorder pauses;
    installRsyncdScript();
    writeFile(ZOLT_RSYNCD_CONF, conf("auth users = root"));
    writeFile(ZOLT_RSYNCD_SECRETS, "root:r\n", 0640);
    ASSERT_EQ(ZOLTNetBackupSetServerPasswd(nullptr, "rsync", "d|s", RSYNC_ACCOUNT_ADD), 0);
    // Modifying admin rewrites the root line of the secrets file with the new secret.
    ASSERT_EQ(ZOLTNetBackupSetServerPasswd("admin", "admin", "d2|s2", RSYNC_ACCOUNT_MODIFY), 0);
    EXPECT_EQ(rsyncdConf(), conf("auth users = root,rsync") + "secrets file = /etc/rsyncd.secrets\n");
    EXPECT_EQ(secrets(), "root:d2|s2\nrsync:d|s\n");
    // Each run is recorded as the action and the auth users line at that moment: the stop sees the
    // file before the edit, the start after it.
    EXPECT_EQ(rsyncdScriptCalls(), (std::vector<std::string>{"stop|auth users = root",
                                                             "start|auth users = root,rsync",
                                                             "stop|auth users = root,rsync",
                                                             "start|auth users = root,rsync"}));
    // The daemon is given two seconds to go down before each start.
    EXPECT_EQ(pauses.pauses(), (std::vector<unsigned>{2, 2}));

    ASSERT_EQ(ZOLTNetBackupSetServerPasswd("rsync", nullptr, nullptr, RSYNC_ACCOUNT_DELETE), 0);
    EXPECT_EQ(secrets(), "root:d2|s2\n");
    EXPECT_EQ(rsyncdScriptCalls().back(), "start|auth users = root");

    // A secret that cannot be written fails the change after the allowed users were
    // changed; the daemon runs again all the same.
    LogCapture log;
    EXPECT_EQ(codeOf([] {
                  EXPECT_EQ(ZOLTNetBackupSetServerPasswd(nullptr, "rsync", "bad\nline", RSYNC_ACCOUNT_ADD), -1);
              }),
              SLIB_E_PARAM);
    EXPECT_EQ(secrets(), "root:d2|s2\n");
    // Three changes of two runs each make 6 entries, so indices 6 and 7 belong to the failing add.
    const std::vector<std::string> calls = rsyncdScriptCalls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[6], "stop|auth users = root");
    EXPECT_EQ(calls[7], "start|auth users = root,rsync");

    // A null secret for a modify is refused before the daemon is stopped.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetBackupSetServerPasswd("root", "root", nullptr, RSYNC_ACCOUNT_MODIFY), -1); }),
              SLIB_E_PARAM);
    EXPECT_EQ(rsyncdScriptCalls().size(), 8u);  // bad arguments touch nothing
}

}  // namespace
