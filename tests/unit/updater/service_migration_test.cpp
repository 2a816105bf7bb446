/*
 * Checks the configuration migrations run during an update: clamping the FTP passive port range in
 * the settings file, adding a chroot line to the rsync daemon's configuration, re-encoding the
 * rsync secrets file with fixed owner and mode, adding admin to the smmsp group, and turning a
 * numeric codepage into a language code. Each test writes the input with writeFile, runs one
 * migration and compares the resulting text byte for byte. LogCapture checks the failure messages
 * and makes sure no secret is logged.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/key_value.h>

#include "service_migrations.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Reads the whole settings file, so a case compares every line and not just the port keys.
std::string zoltinfo() { return readFile(SLIB_ZOLTINFO_CONF); }

}  // namespace

TEST(FtpPassivePortRange, KeepsAtMost128Ports)
{
    struct Case {
        const char *settings;
        const char *expected;
    } cases[] = {
        {"ftplowport=\"55536\"\nftphighport=\"55663\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
        {"ftplowport=\"55536\"\nftphighport=\"55664\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n"},
        {"ftplowport=\"1000\"\nftphighport=\"65535\"\n", "ftplowport=\"1000\"\nftphighport=\"1127\"\n"},
        {"other=\"1\"\n", "other=\"1\"\n"},  // both absent: one port, nothing written
        {"ftplowport=\"x\"\nftphighport=\"200\"\n", "ftplowport=\"x\"\nftphighport=\"127\"\n"},
    };
    // The high port is limited to low + 127. For example, 1000 and 65535 become 1000 and 1127,
    // while 55536 and 55663 are left as they are. A low port that does not parse counts as 0,
    // giving 127. The unparsable value itself is kept.
    for (const Case &c : cases) {
        writeFile(SLIB_ZOLTINFO_CONF, c.settings);
        EXPECT_EQ(UpdateFTPPassivePortRange(), 0) << c.settings;
        EXPECT_EQ(zoltinfo(), c.expected) << c.settings;
    }
}

TEST(FtpPassivePortRange, UnreadableSettingsFail)
{
    unlink(SLIB_ZOLTINFO_CONF);
    // Replacing the file with a directory makes the first key read fail. The migration returns -1
    // and logs which key it could not read.
    mkdir(SLIB_ZOLTINFO_CONF, 0755);  // a directory where the file should be
    LogCapture log;
    EXPECT_EQ(UpdateFTPPassivePortRange(), -1);
    EXPECT_TRUE(log.contains("SLIBFileGetKeyValue(SZF_ZOLT_INFO, SZK_FTP_LOW_PORT) fail"));
}

TEST(RsyncdConf, ChrootTurnedOffAfterTheLockFileLine)
{
    // The file starts at mode 0600. The check below shows the migration leaves it at 0644.
    writeFile("/etc/rsyncd.conf", "uid = root\nlock file = /var/lock/rsyncd\nlog file = /var/log/rsync\n", 0600);
    // The new line goes right after "lock file", before the lines that follow it.
    EXPECT_EQ(UpdateRsyncdConf(), 0);
    EXPECT_EQ(readFile("/etc/rsyncd.conf"),
              "uid = root\nlock file = /var/lock/rsyncd\nuse chroot = no\nlog file = /var/log/rsync\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/rsyncd.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Already there, or no place for it: the text stays.
    EXPECT_EQ(UpdateRsyncdConf(), 0);
    EXPECT_EQ(readFile("/etc/rsyncd.conf"),
              "uid = root\nlock file = /var/lock/rsyncd\nuse chroot = no\nlog file = /var/log/rsync\n");
    writeFile("/etc/rsyncd.conf", "uid = root\n");
    // Without a "lock file" line there is no place to insert, so the file stays and the call still
    // returns 0.
    EXPECT_EQ(UpdateRsyncdConf(), 0);
    EXPECT_EQ(readFile("/etc/rsyncd.conf"), "uid = root\n");
}

TEST(RsyncdSecrets, EverySecretEndsInBase64)
{
    writeFile("/etc/rsyncd.secrets",
              "# accounts of the backup service\n"
              "alice|YWJj\n"        // already base64: kept as it is
              "bob|abc\n"           // three letters: the plain encoding
              "  carol|ab  \n"      // two letters: the terminating zero byte shows as "A"
              "dan|a\n"             // one letter: "A=" where the plain form has "=="
              "eve|\n"              // empty secret: kept
              "frank:secret\n"      // the daemon's own form without "|": dropped
              "\n",
              0644);
    LogCapture log;
    // Comments, blank lines and lines without "|" are dropped. Every kept line ends as
    // user|encoded secret, and surrounding spaces are removed.
    EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), 0);
    EXPECT_EQ(readFile("/etc/rsyncd.secrets"), "alice|YWJj\nbob|YWJj\ncarol|YWIA\ndan|YQA=\neve|\n");
    struct stat st;
    ASSERT_EQ(stat("/etc/rsyncd.secrets", &st), 0);
    // The rewrite sets mode 0640, owner 0 and group 25, whatever the file had before (0644 here).
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 25u);
    // No message may contain a secret, either in plain form or encoded.
    for (const std::string &m : log.messages()) {
        EXPECT_EQ(m.find("abc"), std::string::npos) << m;
        EXPECT_EQ(m.find("YWJj"), std::string::npos) << m;
    }
    // Only the file itself may remain; a work file with the same prefix would fail here.
    for (const std::string &name : listDir("/etc"))  // no work file stayed behind
        EXPECT_TRUE(name.rfind("rsyncd.secrets", 0) != 0 || name == "rsyncd.secrets") << name;
}

TEST(RsyncdSecrets, MissingFileFailsAndCreatesNothing)
{
    LogCapture log;
    EXPECT_EQ(CheckAndUpdateRsyncdSecrets(), -1);
    EXPECT_TRUE(log.contains("fail to open [/etc/rsyncd.secrets]!"));
    // A missing file is reported and not created empty.
    EXPECT_FALSE(fileExists("/etc/rsyncd.secrets"));
}

TEST(SmmspGroup, AdminJoinsTheGroup)
{
    struct Case {
        const char *line;
        const char *expected;
    } cases[] = {
        {"smmsp:x:25:a,nobody", "smmsp:x:25:a,admin,nobody"},
        {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
        {"smmsp:x:25:nobody,b", "smmsp:x:25:admin,nobody,b"},
        {"smmsp:x:25:a", "smmsp:x:25:a,admin"},
        {"smmsp:x:25:", "smmsp:x:25:admin"},
        {"smmsp:x:25:sysadmin", "smmsp:x:25:sysadmin"},  // "admin" anywhere: left alone
    };
    // admin goes in before the first member that sorts after it ("a,nobody" becomes
    // "a,admin,nobody"), or at the end. A list already containing "admin" anywhere, even inside
    // "sysadmin", is not changed.
    for (const Case &c : cases) {
        writeFile("/etc/group", std::string("root:x:0:\n") + c.line + "\nusers:x:100:\n");
        CheckAndUpdateSmmspGroup();
        EXPECT_EQ(readFile("/etc/group"), std::string("root:x:0:\n") + c.expected + "\nusers:x:100:\n") << c.line;
    }
}

TEST(SmmspGroup, NoSmmspLineIsLogged)
{
    writeFile("/etc/group", "root:x:0:\n");
    LogCapture log;
    CheckAndUpdateSmmspGroup();
    // Without an smmsp line the failed lookup is logged and /etc/group is left as it was. The
    // call's result is not checked.
    EXPECT_TRUE(log.contains("SLIBFileGetLine() failed! file=[/etc/group] key=[smmsp:]"));
    EXPECT_EQ(readFile("/etc/group"), "root:x:0:\n");
}

TEST(CodepageKey, NumbersBecomeLanguages)
{
    struct Case {
        const char *stored;  // null: the key is absent
        const char *expected;
    } cases[] = {
        {nullptr, "enu"}, {"950", "cht"}, {"437", "enu"}, {"852", "plk"}, {"1254", "trk"}, {"866", "rus"},
    };
    for (const Case &c : cases) {
        // A null stored value writes a file without the key, so the absent case is read the same
        // way as the others.
        writeFile(SLIB_ZOLTINFO_CONF, c.stored ? std::string("codepage=\"") + c.stored + "\"\n" : "x=\"1\"\n");
        UpdateCodepageKey("codepage");
        char value[16] = {};
        // The key must read back with a non-empty value. That covers the absent key too, which
        // becomes "enu", the same as 437.
        ASSERT_GT(SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "codepage", value, sizeof value, 0), 0);
        EXPECT_STREQ(value, c.expected) << (c.stored ? c.stored : "absent");
    }
}
