/*
 * Tests migration steps that rewrite the device's account files: passwd, shadow, group and the
 * Samba smbpasswd, plus a user settings file. Each test first lays out the files a step reads,
 * using device or writeFile, because the steps rewrite those files in place. It then compares the
 * whole file, or a searched line, with what the step should leave behind. Where a local account or
 * group already holds a name a step wants, the expected result keeps the local one and adds a
 * numbered copy.
 */
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/key_value.h>

#include "config_migration.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// The same three system accounts begin most tests. Expected files are new entries first, followed
// by these lines unchanged.
const char kSystemPasswd[] =
    "root:x:0:0::/root:/bin/sh\n"
    "admin:x:1024:100:System default user:/root:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/sh\n";
const char kSystemShadow[] = "root:*:10933:0:99999:7:::\nadmin:*:10933:0:99999:7:::\nguest:*:10933:0:99999:7:::\n";

// Writes every file the steps read. shadow and smbpasswd get mode 0600, and the other settings
// files start empty.
void device(const std::string &passwd, const std::string &shadow, const std::string &group)
{
    writeFile("/etc/passwd", passwd);
    writeFile("/etc/shadow", shadow, 0600);
    writeFile("/etc/group", group);
    ASSERT_EQ(system("mkdir -p /usr/zolt/etc/private"), 0);
    writeFile("/usr/zolt/etc/private/smbpasswd", "", 0600);
    writeFile("/etc/zoltuser.conf", "");
    writeFile("/etc/group_desc", "");
    writeFile("/usr/zolt/etc/smb.conf", "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n");
}

}  // namespace

TEST(AccountMigration, FtpAccountsAreAddedOnce)
{
    device(kSystemPasswd, kSystemShadow, "root:x:0:\nusers:x:100:\n");
    EXPECT_EQ(AddFTPUserGroup(), 0);
    // The new entries are put in front of the existing lines, not appended.
    EXPECT_EQ(readFile("/etc/group"), "ftp:x:21:nobody,ftp,nobody\nroot:x:0:\nusers:x:100:\n");
    EXPECT_EQ(readFile("/etc/passwd"), std::string("ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n"
                                                   "anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin\n") +
                                           kSystemPasswd);
    EXPECT_EQ(readFile("/etc/shadow"),
              std::string("ftp:*:10933:0:99999:7:::\nanonymous:*:10933:0:99999:7:::\n") + kSystemShadow);
    // A second run finds everything in place.
    const std::string passwd = readFile("/etc/passwd");
    EXPECT_EQ(AddFTPUserGroup(), 0);
    // Running the step again changes nothing.
    EXPECT_EQ(readFile("/etc/passwd"), passwd);
}

TEST(AccountMigration, LocalUserHoldingASystemNameGetsACopy)
{
    device(std::string(kSystemPasswd) + "ftp:x:1026:100:Fred:/var/services/homes/ftp:/bin/sh\n",
           std::string(kSystemShadow) + "ftp:$1$ef$0123456789abcdefghijkl:19001:0:99999:7::20000:\n",
           "ftp:x:21:nobody,ftp,nobody\n");
    // The hash field is copied verbatim to the new entry below.
    const std::string hashes = "E0C510199CC66ABD5ACDCD7C247FA83A:C2AE1FE6E648846352453E816F2AEB93";
    writeFile("/usr/zolt/etc/private/smbpasswd", "ftp:1026:" + hashes + ":[U          ]:LCT-5F000002:\n", 0600);
    EXPECT_EQ(AddFTPUserGroup(), 0);
    const std::string passwd = readFile("/etc/passwd");
    EXPECT_NE(passwd.find("ftp:x:1026:100:Fred:/var/services/homes/ftp:/bin/sh\n"), std::string::npos) << passwd;
    // The copy takes uid 1027, one above the local ftp user's 1026, and a home renamed to match.
    // Its shell is expected as /bin/csh.
    EXPECT_NE(passwd.find("ftp1:x:1027:100:Fred:/var/services/homes/ftp1:/bin/csh\n"), std::string::npos) << passwd;
    EXPECT_EQ(passwd.find("ftp:x:21:"), std::string::npos) << passwd;  // the local user keeps the name
    EXPECT_NE(readFile("/etc/shadow").find("\nftp1:$1$ef$0123456789abcdefghijkl:"), std::string::npos);
    // The smbpasswd copy carries the new name and uid but the same hashes.
    EXPECT_NE(readFile("/usr/zolt/etc/private/smbpasswd").find("ftp1:1027:" + hashes + ":"), std::string::npos);
}

TEST(AccountMigration, HomesOfLocalUsersMoveAndDomainUsersGo)
{
    writeFile("/etc/passwd",
              "root:x:0:0::/root:/bin/sh\n"
              "admin:x:1024:100:System default user:/root:/bin/sh\n"
              "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
              "alice:x:1026:100:Alice:/volume1/alice:/bin/sh\n"
              "CORP\\bob:x:200001:100::/home/bob:/bin/sh\n",
              0600);
    // admin and alice move to /var/services/homes/<name>, while root and guest keep their homes.
    // The domain user, whose name holds a backslash, is dropped.
    EXPECT_EQ(RewritePasswdUserHome(), 0);
    EXPECT_EQ(readFile("/etc/passwd"),
              "root:x:0:0::/root:/bin/sh\n"
              "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
              "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
              "alice:x:1026:100:Alice:/var/services/homes/alice:/bin/sh\n");
    // No backup such as passwd.<suffix> may remain in /etc.
    for (const std::string &name : listDir("/etc")) EXPECT_EQ(name.find("passwd."), std::string::npos) << name;
}

TEST(AccountMigration, MailServiceAccounts)
{
    device(kSystemPasswd, kSystemShadow, "postfix:x:125:postfix\nmaildrop:x:126:\ndovecot:x:143:dovecot\n");
    // Existing groups are left unchanged. Users are added only for dovecot and postfix, each with
    // a uid equal to its group's id, and none for maildrop.
    EXPECT_EQ(CreateMailStovernUsers(), 0);
    EXPECT_EQ(readFile("/etc/group"), "postfix:x:125:postfix\nmaildrop:x:126:\ndovecot:x:143:dovecot\n");
    EXPECT_EQ(readFile("/etc/passwd"), std::string("dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
                                                   "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n") +
                                           kSystemPasswd);
    EXPECT_EQ(readFile("/etc/shadow"),
              std::string("dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n") + kSystemShadow);
}

TEST(AccountMigration, UserSettingsFile)
{
    device(std::string(kSystemPasswd) + "alice:x:1026:100::/var/services/homes/alice:/bin/sh\n"
                                        "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n",
           std::string(kSystemShadow) + "alice:*:10933:0:99999:7:::\nbob:*:10933:0:99999:7:::\n", "users:x:100:\n");
    writeFile("/etc/mail", "alice=alice@example.com\n");
    struct Case {
        const char *download;
        int privilege;
    } cases[] = {{"yes", 11}, {"YES", 3}, {nullptr, 3}};
    for (const Case &c : cases) {
        writeFile(SLIB_ZOLTINFO_CONF, c.download ? std::string("download_enabled=\"") + c.download + "\"\n" : "");
        LogCapture log;
        // The first log line, if any, is shown when the step fails.
        EXPECT_EQ(CreateZoltUserConf(), 0) << (log.messages().empty() ? "" : log.messages().front());
        const std::string p = std::to_string(c.privilege);
        // Only ordinary users get a line: name, privilege and the mail address from /etc/mail,
        // left empty when there is none.
        EXPECT_EQ(readFile("/etc/zoltuser.conf"), "alice:" + p + ":alice@example.com\nbob:" + p + ":\n")
            << (c.download ? c.download : "no key");
    }
}

TEST(AccountMigration, LocalFtpGroupGetsACopy)
{
    device(kSystemPasswd, kSystemShadow, "root:x:0:\nusers:x:100:\nftp:x:1030:admin\n");
    LogCapture log;
    EXPECT_EQ(AddFTPUserGroup(), 0) << (log.messages().empty() ? "" : log.messages().back());
    const std::string group = readFile("/etc/group");
    EXPECT_NE(group.find("ftp1:x:"), std::string::npos) << group;
    EXPECT_NE(group.find("ftp:x:1030:admin\n"), std::string::npos) << group;
    // The local ftp group with gid 1030 stays, a copy ftp1 is added, and no ftp group with gid 21
    // appears.
    EXPECT_EQ(group.find("ftp:x:21:"), std::string::npos) << group;
}
