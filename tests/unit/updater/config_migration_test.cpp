/*
 * Tests the configuration update the updater runs after an upgrade, along with helpers that
 * convert the FTP write-only share flag, upgrade the bundled PostgreSQL databases and switch an
 * adaptive load balancing bond to active-backup. Most tests use the ConfigMigration fixture, whose
 * RunContext carries the flags that switch individual steps on. A test sets flags, writes the
 * files a step touches, then checks UPDTUpdateConfig's return value, the resulting files and the
 * captured log. The database and network tests swap in recording scripts or the ApplianceNet
 * simulation and compare the commands that ran.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/key_value.h>
#include <zolt/net.h>

#include "appliance_net.h"
#include "config_migration.h"
#include "migration_flags.h"
#include "run_context.h"
#include "test_support.h"

using namespace zolt::test;

namespace {


// Each test gets its own RunContext, and runScope makes it the context the migration functions
// read while the test runs; UPDTUpdateConfig takes no arguments and sees the flags set on ctx.
class ConfigMigration : public ::testing::Test {
protected:
    updt::RunContext ctx;
    const updt::RunScope runScope{ctx};

    // The steps write under /usr/zolt/etc and its rc.d; mkdir's result is ignored because the
    // directories may already exist.
    void SetUp() override
    {
        mkdir("/usr/zolt/etc", 0755);
        mkdir("/usr/zolt/etc/rc.d", 0755);
    }
};

const char kCrontab[] =
    "0 3 * * * root /usr/zolt/pgsql/bin/vacuumdb -a\n"
    "0 4 * * * root /bin/rm -f /var/log/*.html\n"
    "0 5 * * * root /bin/rm -f /var/log/report.html\n"
    "*/5 * * * * root /usr/zolt/bin/zoltnetbkp\n";

}  // namespace

// With no flags set, only the steps for every build run: two obsolete files go, rc.atalk stays,
// the crontab loses two lines, and nothing is logged.
TEST_F(ConfigMigration, RecentDeviceRunsOnlyTheStepsForEveryBuild)
{
    writeFile("/usr/zolt/etc/manutil.conf", "x\n");
    writeFile("/usr/zolt/etc/php.ini", "x\n");
    writeFile("/usr/zolt/etc/rc.atalk", "x\n");  // stays: its flag is off
    writeFile("/etc/crontab", kCrontab);
    LogCapture log;
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    EXPECT_FALSE(fileExists("/usr/zolt/etc/manutil.conf"));
    EXPECT_FALSE(fileExists("/usr/zolt/etc/php.ini"));
    EXPECT_TRUE(fileExists("/usr/zolt/etc/rc.atalk"));
    EXPECT_EQ(readFile("/etc/crontab"),
              "0 5 * * * root /bin/rm -f /var/log/report.html\n"
              "*/5 * * * * root /usr/zolt/bin/zoltnetbkp\n");
    // front() is evaluated only when the expectation fails, that is when the list is not empty.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
    // The work files of the crontab rewrite are gone.
    for (const std::string &name : listDir("/tmp")) EXPECT_NE(name.rfind("crontab_tmp", 0), 0u) << name;
}

// With no crontab at all, the rewrite leaves an empty one with mode 0644.
TEST_F(ConfigMigration, MissingCrontabBecomesEmpty)
{
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    EXPECT_EQ(readFile("/etc/crontab"), "");
    struct stat st;
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The rewrite must keep the original mode 0640 and group 25 instead of those of a newly created
// file.
TEST_F(ConfigMigration, CrontabKeepsItsModeAndOwner)
{
    writeFile("/etc/crontab", kCrontab, 0640);
    ASSERT_EQ(chown("/etc/crontab", 0, 25), 0);
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    struct stat st;
    ASSERT_EQ(stat("/etc/crontab", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 25u);
}

// The patterns are read as grep reads them: the dot matches any character, the escaped
// asterisk only itself; a kept last line without a newline gets one.
TEST_F(ConfigMigration, CrontabPatternsMatchAsGrepMatchesThem)
{
    writeFile("/etc/crontab",
              "1 * * * * root /bin/rm -f /var/log/*xhtml\n"
              "2 * * * * root /bin/rm -f /var/log/a.html\n"
              "3 * * * * root nice /usr/zolt/pgsql/bin/vacuumdb\n"
              "4 * * * * root /bin/true");
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    EXPECT_EQ(readFile("/etc/crontab"),
              "2 * * * * root /bin/rm -f /var/log/a.html\n"
              "4 * * * * root /bin/true\n");
    // No crontab.* work file may remain in /etc after the rewrite.
    for (const std::string &name : listDir("/etc")) EXPECT_EQ(name.rfind("crontab.", 0), std::string::npos) << name;
}

TEST_F(ConfigMigration, OldMtuValuesAreConvertedAndMoved)
{
    struct Case {
        const char *mtuValue;
        const char *eth0Mtu;
    } cases[] = {{"9000", "8000"}, {"4074", "4000"}, {"1500", "1500"}};
    // ctx lives through the whole loop, so both flags stay set for every case.
    ctx.flags.fNeedMTUValueConversion = ctx.flags.fNeedMTUValueMove = 1;
    for (const Case &c : cases) {
        writeFile(SLIB_ZOLTINFO_CONF, std::string("hostname=\"ds\"\nMTUValue=\"") + c.mtuValue + "\"\n");
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), std::string("hostname=\"ds\"\neth0_mtu=\"") + c.eth0Mtu + "\"\n")
            << c.mtuValue;
    }
}

TEST_F(ConfigMigration, RemovedFilesAndFatalFailures)
{
    // Switches on four removals; two of the files exist and two do not, showing that a missing
    // file counts as success.
    ctx.flags.fNeedAtalkConf = ctx.flags.fNeedPapdConf = ctx.flags.fNeedRemoveProfile = ctx.flags.fNeedRemoveJumboFrameScript = 1;
    writeFile("/usr/zolt/etc/rc.atalk", "x\n");
    writeFile("/usr/zolt/etc/rc.d/S78JumboFrame.sh", "x\n");
    // "/etc/profile" and "papd.conf" are missing: no failure, nothing logged.
    {
        LogCapture log;
        EXPECT_EQ(UPDTUpdateConfig(), 0);
        EXPECT_TRUE(log.messages().empty());
    }
    EXPECT_FALSE(fileExists("/usr/zolt/etc/rc.atalk"));
    EXPECT_FALSE(fileExists("/usr/zolt/etc/rc.d/S78JumboFrame.sh"));

    // A path that cannot be removed (a non-empty directory) fails the migration, and the
    // later steps still run.
    mkdir("/etc/profile", 0755);
    // /etc/profile is now a non-empty directory, so removing it fails with errno 21 and
    // UPDTUpdateConfig returns -1; php.ini is still removed by a later step.
    writeFile("/etc/profile/x", "x\n");
    writeFile("/usr/zolt/etc/php.ini", "x\n");
    LogCapture log;
    EXPECT_EQ(UPDTUpdateConfig(), -1);
    EXPECT_TRUE(log.contains("(UPDTUpdateConfig) Failed to remove /etc/profile, errno=(21)[Is a directory]"));
    EXPECT_FALSE(fileExists("/usr/zolt/etc/php.ini"));
}

TEST_F(ConfigMigration, WriteableConfigurationIsSavedOnTheVolume)
{
    ctx.flags.fNeedWriteableConversion = 1;
    writeFile("/etc/rc", "x\n");
    writeFile("/etc/fstab", "x\n");
    // "/writeable" does not exist here: the copy fails, which is fatal; rc and fstab go.
    LogCapture log;
    // The copy fails, yet the saved-config directory is still created and rc and fstab are still
    // removed.
    EXPECT_EQ(UPDTUpdateConfig(), -1);
    EXPECT_FALSE(fileExists("/etc/rc"));
    EXPECT_FALSE(fileExists("/etc/fstab"));
    EXPECT_TRUE(fileExists("/volume1/s@vedconfig"));
    // The logged command keeps the sources as shell globs and shows the destination inside single
    // quotes.
    EXPECT_TRUE(log.contains("Failed to execute szCmd=[/bin/cp -a /writeable/configs/* /writeable/logs/* "
                             "'/volume1/s@vedconfig']"));
}

TEST_F(ConfigMigration, VolumePathCannotChangeTheCommands)
{
    ctx.flags.fNeedWriteableConversion = 1;
    // A volume path with quotes and a semicolon: s@vedconfig must appear inside this literal
    // directory, and the embedded touch must not run.
    snprintf(ctx.gszVolumePath, sizeof ctx.gszVolumePath, "/volume1/a'; touch /tmp/x; '");
    (void)UPDTUpdateConfig();
    EXPECT_FALSE(fileExists("/tmp/x"));
    EXPECT_TRUE(fileExists(std::string(ctx.gszVolumePath) + "/s@vedconfig"));
}

TEST_F(ConfigMigration, SqueezeCenterMessageFilesBecomeLinks)
{
    ctx.flags.fNeedSqueezeCenterFix = 1;
    const std::string dir = "/var/packages/SqueezeCenter/target/MySQL";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    writeFile(dir + "/errmsg.sys", "own copy\n");  // a file: replaced by a link
    // Only a regular file is replaced by a link to the copy under /usr/zolt/mysql; an existing
    // symlink keeps its own target.
    ASSERT_EQ(symlink("/elsewhere/errmsg.txt", (dir + "/errmsg.txt").c_str()), 0);  // a link: untouched
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    // readlink does not terminate its output, so the buffer starts zeroed and one byte is held
    // back for the terminator.
    char target[256] = {};
    ASSERT_GT(readlink((dir + "/errmsg.sys").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/usr/zolt/mysql/share/mysql/english/errmsg.sys");
    memset(target, 0, sizeof target);
    ASSERT_GT(readlink((dir + "/errmsg.txt").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/elsewhere/errmsg.txt");
}

TEST_F(ConfigMigration, AbsentEventTestKeyIsLoggedOnly)
{
    ctx.flags.fNeedRemoveEventTest = 1;
    writeFile(SLIB_ZOLTINFO_CONF, "eventtest=\"yes\"\n");
    // The first run removes the key; the second run finds it absent, which is logged with the
    // zolterr code but still returns 0.
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), "");
    LogCapture log;
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    EXPECT_TRUE(log.contains("Fail to remove key [eventtest] from /etc/zoltinfo.conf, zolterr=[0x2000]"));
}

TEST_F(ConfigMigration, Bond0GetsTheMtuOfEth0)
{
    ctx.flags.fNeedBond0MTU = 1;
    writeFile(SLIB_ZOLTINFO_CONF, "eth0_mtu=\"9000\"\n");
    EXPECT_EQ(UPDTUpdateConfig(), 0);
    // bond0_mtu is appended after the existing key and copies eth0's 9000.
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), "eth0_mtu=\"9000\"\nbond0_mtu=\"9000\"\n");
}

TEST(FtpWriteOnly, FlagBecomesThreeDisableSettings)
{
    mkdir("/usr/zolt/etc", 0755);
    // public has the flag on and gets the three disable settings in its place; photo has it off
    // and only loses the line; music has no trailing newline and is kept as it is.
    writeFile("/usr/zolt/etc/smb.conf",
              "[public]\n\tpath=/volume1/public\n\tftp write only=yes\n"
              "[photo]\n\tftp write only=no\n\tbrowseable=yes\n"
              "[music]\n\tpath=/volume1/music",
              0640);
    EXPECT_EQ(ConvertFTPWriteOnlyFlag(), 0);
    EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"),
              "[public]\n\tpath=/volume1/public\n"
              "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n"
              "[photo]\n\tbrowseable=yes\n"
              "[music]\n\tpath=/volume1/music");
    struct stat st;
    ASSERT_EQ(stat("/usr/zolt/etc/smb.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only smb.conf remains, so the rewrite leaves no work file beside it.
    EXPECT_EQ(listDir("/usr/zolt/etc"), std::vector<std::string>{"smb.conf"});
}

TEST(FtpWriteOnly, MissingSettingsFail)
{
    LogCapture log;
    EXPECT_EQ(ConvertFTPWriteOnlyFlag(), -1);
    // Without the file, the conversion returns -1 and logs the path with the strerror text.
    EXPECT_TRUE(log.contains("Failed to open /usr/zolt/etc/smb.conf (No such file or directory)"));
}

namespace {

// Stand-ins for the database clients, su and the indexer: each appends its command line
// to one record, in the order they ran.
const char kRecord[] = "/tmp/commands";

void installStandIns()
{
    ASSERT_EQ(system("mkdir -p /usr/zolt/pgsql/bin /usr/zolt/bin /usr/zolt/standin"), 0);
    const std::string recorder = std::string("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> ") + kRecord + "\n";
    for (const char *path : {"/usr/zolt/standin/su", "/usr/zolt/pgsql/bin/pg_dump", "/usr/zolt/bin/zoltindex"})
        writeFile(path, recorder, 0755);
    setenv("PATH", "/usr/zolt/standin:/usr/bin:/bin", 1);
}

}  // namespace

TEST(DatabaseUpgrade, CommandsFollowTheFlags)
{
    installStandIns();
    struct Case {
        // A photo value of 2 or 3 expects the video tables, checked through both the log line and
        // CREATE TABLE; 3 also expects the two ALTER statements first, and 0 expects no photo
        // commands.
        int photo, drop, dump;
        std::string expected;
    } cases[] = {
        {3, 1, 1,
         "su -l admin -c /usr/zolt/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE "
         "varchar(64)'\n"
         "su -l admin -c /usr/zolt/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT "
         "false'\n"},
        {0, 0, 1, ""},
    };
    for (const Case &c : cases) {
        // The previous case's record is removed so that each case reads only its own commands.
        unlink(kRecord);
        updt::RunContext ctx;
        const updt::RunScope runScope{ctx};
        ctx.flags.fNeedPhotoDbUpgrade = c.photo;
        ctx.flags.fNeedDropMediaServerDb = c.drop;
        ctx.flags.fNeedPgsqlDump = c.dump;
        LogCapture log;
        EXPECT_EQ(UpdatePgsqlDatabases(), 0);
        const std::string record = readFile(kRecord);
        EXPECT_EQ(record.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(log.contains("Update photo db to add video tables"), (c.photo & 2) != 0);
        EXPECT_EQ(record.find("CREATE TABLE video_comment") != std::string::npos, (c.photo & 2) != 0);
        EXPECT_EQ(record.find("dropdb mediaserver") != std::string::npos, c.drop == 1);
        // Both cases set the dump flag: each database is dumped, and the indexer run follows the
        // roundcubemail dump.
        const size_t dumps = record.find("pg_dump -C -o -U admin photo\n");
        EXPECT_NE(dumps, std::string::npos);
        EXPECT_NE(record.find("pg_dump -C -o -U admin roundcubemail\nzoltindex -R all\n"), std::string::npos);
        // Each dump leaves a .sql file under the volume's .@pgsql_upgrade directory.
        for (const char *db : {"photo", "download", "surveillance", "roundcubemail"})
            EXPECT_TRUE(fileExists(std::string("/volume1/.@pgsql_upgrade/") + db + ".sql")) << db;
    }
}

TEST(RemoveAlb, BalanceAlbBecomesActiveBackup)
{
    // ApplianceNet simulates the bonding files and records calls to the network script.
    ApplianceNet net;
    ApplianceNet::installNetworkScript();
    const std::string dir = ZOLT_NET_IFCFG_DIR;
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    // No bond, then a bond in another mode: nothing changes and the network is not restarted.
    EXPECT_EQ(RemoveALB(), 0);
    net.sysNet("bond0", "bonding/slaves", "eth0 eth1\n");
    // 802.3ad is another mode, so the bond is left alone and the network is not restarted.
    net.sysNet("bond0", "bonding/mode", "802.3ad 4\n");
    EXPECT_EQ(RemoveALB(), 0);
    EXPECT_TRUE(ApplianceNet::networkScriptCalls().empty());

    net.sysNet("bond0", "bonding/mode", "balance-alb 6\n");
    writeFile(dir + "ifcfg-bond0", "DEVICE=bond0\nBOOTPROTO=dhcp\nONBOOT=yes\n"
                                   "BONDING_OPTS=\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"\n");
    writeFile(dir + "ifcfg-eth0", "DEVICE=eth0\nBOOTPROTO=none\nMASTER=bond0\nSLAVE=yes\n");
    writeFile(dir + "ifcfg-eth1", "DEVICE=eth1\nBOOTPROTO=none\nMASTER=bond0\nSLAVE=yes\n");
    // In balance-alb mode, the bonding options switch to active-backup, keep their other settings
    // and gain primary=eth0, and the network is stopped and started once.
    EXPECT_EQ(RemoveALB(), 0);
    EXPECT_EQ(ApplianceNet::networkScriptCalls(), (std::vector<std::string>{"stop", "start"}));
    EXPECT_NE(readFile(dir + "ifcfg-bond0").find("mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0"),
              std::string::npos);
}
