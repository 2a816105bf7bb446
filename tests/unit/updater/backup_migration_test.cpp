/*
 * Tests the migration of old backup settings. A USB backup, kept as keys in the system info file
 * plus a crontab line, becomes a named local backup set. Network backup sets without a share list
 * get one taken from their section name. Configuration backups in each network backup source move
 * into an @app subdirectory. Each test writes the old files with the test_support helpers, calls
 * one migration function, and reads the files back to compare their text, modes and presence.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/backup_conf.h>
#include <zolt/key_value.h>
#include <zolt/schedule.h>

#include "backup_migration.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// A crontab line of another program; the tests check that it survives each rewrite unchanged, so
// only the USB backup line may be touched.
const char kOtherJob[] = "*/5\t*\t*\t*\t*\troot\t/usr/zolt/bin/zoltnetbkp\n";

// Writes the state the migration starts from: the default and current system info files, with the
// given share line ahead of the USB backup id and result, and a crontab holding kOtherJob followed
// by the USB backup schedule.
void oldUsbBackup(const std::string &shares)
{
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, "maxshares=\"256\"\n");
    writeFile(SLIB_ZOLTINFO_CONF, "hostname=\"ds\"\n" + shares +
                                      "usbbkpid=\"20090315083000-1a2b\"\nusbbkpresult=\"success\"\n");
    writeFile(ZOLT_CRONTAB, std::string(kOtherJob) + "30\t2\t*\t*\t1,5\troot\t/usr/zolt/bin/zoltusbbkp\n");
}

}  // namespace

TEST(BackupMigration, UsbBackupBecomesALocalSet)
{
    oldUsbBackup("usbbkpshares=\"music,photo\"\n");
    UpdateUSBBackupSet();
    const std::string sets = readFile(ZOLT_LOCALBKP_CONF);
    // The id's leading digits carry the time of the last backup: 20090315083000 is expected back
    // as 2009/03/15 08:30 in last_bkp_time.
    for (const char *line : {"[MyBackupSet]", "dest_type=\"usbbkp\"", "dest_id=\"20090315083000-1a2b\"",
                             "dest_share=\"usbbackup\"", "bkp_shares=\"music,photo\"",
                             "last_bkp_time=\"2009/03/15 08:30\"", "last_bkp_result=\"success\""})
        EXPECT_NE(sets.find(line), std::string::npos) << line << " in\n" << sets;
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), "hostname=\"ds\"\n");
    // The schedule fields 30 2 * * 1,5 are kept, and only the command changes so that it runs the
    // new set by its name.
    EXPECT_EQ(readFile(ZOLT_CRONTAB),
              std::string(kOtherJob) + "30\t2\t*\t*\t1,5\troot\t/usr/zolt/bin/zoltlocalbkp -a \"MyBackupSet\"\n");
}

TEST(BackupMigration, NoScheduleAndSetsAlreadyInUse)
{
    oldUsbBackup("usbbkpshares=\"music\"\n");
    writeFile(ZOLT_CRONTAB, kOtherJob);  // the old program has no line
    UpdateUSBBackupSet();
    EXPECT_NE(readFile(ZOLT_LOCALBKP_CONF).find("[MyBackupSet]"), std::string::npos);
    EXPECT_EQ(readFile(ZOLT_CRONTAB), kOtherJob);

    // Local sets exist: the old keys stay as they are.
    oldUsbBackup("usbbkpshares=\"music\"\n");
    // This second call finds ZOLT_LOCALBKP_CONF already holding the set from the first call, so it
    // must leave the old keys where they are.
    const std::string before = readFile(SLIB_ZOLTINFO_CONF);
    UpdateUSBBackupSet();
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), before);
}

TEST(BackupMigration, NetworkSetsGetTheirShareLists)
{
    // Neither section has a share list (music's is empty, photo's is absent); after the update
    // each gets its own section name, and the server and ip keys survive.
    writeFile(ZOLT_NETBKP_CONF,
              "[music]\nbkp_server=\"nas2\"\nbkp_shares=\"\"\n[photo]\nbkp_ip=\"10.0.0.2\"\n", 0600);
    UpdateNetBackupShares();
    const std::string sets = readFile(ZOLT_NETBKP_CONF);
    EXPECT_NE(sets.find("bkp_shares=\"music\""), std::string::npos) << sets;
    EXPECT_NE(sets.find("bkp_shares=\"photo\""), std::string::npos) << sets;
    EXPECT_NE(sets.find("bkp_server=\"nas2\""), std::string::npos) << sets;
    EXPECT_NE(sets.find("bkp_ip=\"10.0.0.2\""), std::string::npos) << sets;
}

TEST(BackupMigration, ConfigurationBackupsMoveIntoApp)
{
    const std::string root = "/var/services/NetBackup";
    // A source whose name a shell would read as commands, one already moved, one without a file.
    const std::string odd = "a'; touch pwned; '";
    // pc1 still has its file at the top, pc2 has it in @app already and pc3 has none; the quoted
    // name in odd must be handled as one directory name.
    ASSERT_EQ(system(("mkdir -p " + root + "/pc1 " + root + "/pc2/@app " + root + "/pc3").c_str()), 0);
    ASSERT_EQ(mkdir((root + "/" + odd).c_str(), 0755), 0);
    writeFile(root + "/pc1/configbackup.dss", "one");
    writeFile(root + "/pc2/@app/configbackup.dss", "two");
    writeFile(root + "/" + odd + "/configbackup.dss", "odd");
    UpdateNetBackupConfigBackup();
    EXPECT_EQ(readFile(root + "/pc1/@app/configbackup.dss"), "one");
    EXPECT_FALSE(fileExists(root + "/pc1/configbackup.dss"));
    struct stat st;
    ASSERT_EQ(stat((root + "/pc1/@app").c_str(), &st), 0);
    // The @app directory the migration creates must have mode 0777.
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(readFile(root + "/pc2/@app/configbackup.dss"), "two");
    EXPECT_FALSE(fileExists(root + "/pc3/@app"));
    EXPECT_EQ(readFile(root + "/" + odd + "/@app/configbackup.dss"), "odd");
    EXPECT_FALSE(fileExists("/pwned"));
    EXPECT_FALSE(fileExists("pwned"));
}
