// Whole update runs in simulated appliances, started as the administration front end
// starts them: the package unpacked under /volume1/upd@te, the program run from there.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.h"
#include "update_package.h"

using namespace zolt::systest;

TEST(UpdateRun, StandardDeviceIsUpdated)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    a.write("/etc/zoltinfo.conf", "eventtest=\"yes\"\nhostname=\"ds\"\n");
    std::string out;
    EXPECT_EQ(runUpdater(a, {}, &out), 0) << out;
    EXPECT_EQ(progress(a), "R:0:");
    EXPECT_TRUE(logHas(a, "Start of the update..."));
    EXPECT_TRUE(logHas(a, "Upgrade from version 2.0.0.880 to version 2.1.0.900"));
    EXPECT_TRUE(logHas(a, "Congratulation!! The update has been completed!!"));

    const std::string chip = a.chip();
    unsigned seed = 1;
    for (const Image &image : kStandardImages)
        EXPECT_TRUE(chip.substr(image.offset, image.size) == imageBytes(image.size, seed++)) << image.file;
    EXPECT_EQ(a.read("/volume1/ZoltUpgrade.tar.gz"), "system archive\n");
    EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup"));
    EXPECT_EQ(a.read("/etc/zoltinfo.conf"), "hostname=\"ds\"\n");  // eventtest removed
}

TEST(UpdateRun, RefusalsLeaveTheDeviceAlone)
{
    struct Case {
        std::string version;
        int result;
    } cases[] = {
        {versionFile(standardUnique(), 600), 10},
        {versionFile("quelbor_ixp420_1hd", 900), 12},
        {versionFile(standardUnique(), 900, 2490176), 16},
        // Numbers that are none: refused like any other bad key of the package.
        {versionFile(standardUnique(), "903abc", "100000"), 7},
        {versionFile(standardUnique(), "900", "lots"), 7},
        {versionFile(standardUnique(), "900", "-99999999"), 7},
        {versionFile(standardUnique(), "900", "9223372036854775807"), 7},  // would wrap round with the margin
    };
    for (const Case &c : cases) {
        Appliance a("standard");
        bootNormally(a);
        unpackPackage(a, c.version, kStandardImages);
        const std::string before = a.chip();
        EXPECT_EQ(runUpdater(a), c.result) << c.version;
        EXPECT_EQ(progress(a), "A:-" + std::to_string(c.result) + ":");
        EXPECT_TRUE(logHas(a, "Failed to accomplish the update! (errno = " + std::to_string(c.result) + ")"));
        EXPECT_TRUE(a.chip() == before);
    }
}

TEST(UpdateRun, HelpAndBadOptions)
{
    Appliance a("standard");
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    const std::string before = a.chip();
    std::string out;
    EXPECT_EQ(runUpdater(a, {"-h"}, &out), 0);
    EXPECT_NE(out.find("Copyright (c) 2004-2009 Stovern Systems All rights reserved\n"
                       "updater [-h][-g][-v vol]\n -g: for group update\n"
                       " -v: specify an avaible volume for upgrade task.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(progress(a), "A:0:");
    EXPECT_TRUE(logHas(a, "Start of the update..."));
    EXPECT_EQ(runUpdater(a, {"-x"}), 255);
    EXPECT_EQ(runUpdater(a, {"-v"}), 255);
    EXPECT_TRUE(a.chip() == before);
}

TEST(UpdateRun, RebootGuardOfOldBuilds)
{
    for (int uptime : {300, 301}) {
        Appliance a("standard", {"FW_BUILD=350", "UPTIME=" + std::to_string(uptime)});
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        const int result = runUpdater(a);
        if (uptime == 300) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, 24);
            EXPECT_EQ(progress(a), "A:-24:");
            EXPECT_EQ(a.read("/tmp/update.message"),
                      "extramsg=\"To perform upgrade task, you have to REBOOT your Disk Stovern first.\"\n");
        }
    }
}

TEST(UpdateRun, DriverBufferReservation)
{
    {
        Appliance a("standard", {"DRIVER_BUFFER_ERRNO=38"});  // a kernel without the buffer
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        EXPECT_EQ(runUpdater(a), 0);
    }
    Appliance a("standard", {"DRIVER_BUFFER_ERRNO=12"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    EXPECT_EQ(runUpdater(a), 23);
    EXPECT_EQ(progress(a), "A:-23:");
    EXPECT_EQ(a.read("/tmp/update.message"), "extramsg=\"Please reboot the system and upgrade immediately.\"\n");
}

// Which failures roll the flash back and which remove the backup directory.
TEST(UpdateRun, FailedWriteIsRolledBack)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    const std::string before = a.chip();
    a.fault("fail-write mtd2 3");  // every attempt of the write fails
    EXPECT_EQ(runUpdater(a), 20);
    EXPECT_EQ(progress(a), "P:-20:");
    EXPECT_TRUE(a.chip() == before);
    EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup"));
    EXPECT_TRUE(logHas(a, "Failed to accomplish the update! (errno = 20)"));
}

TEST(UpdateRun, FailedConfigurationIsRolledBack)
{
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    // A file the migration must remove and cannot: a directory with something in it.
    a.write("/usr/zolt/etc/manutil.conf/keep", "x");
    const std::string before = a.chip();
    EXPECT_EQ(runUpdater(a), 17);
    EXPECT_EQ(progress(a), "C:-17:");
    EXPECT_TRUE(a.chip() == before);
    EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup"));
}

TEST(UpdateRun, GroupUpdateSkipsAnalysisBackupAndRollBack)
{
    Appliance a("standard", {"FW_BUILD=880"});
    unpackPackage(a, versionFile(standardUnique(), 600), kStandardImages);  // would be refused
    a.write("/etc/zoltinfo.conf", "eventtest=\"yes\"\n");
    EXPECT_EQ(runUpdater(a, {"-g"}), 0);
    EXPECT_EQ(a.read("/etc/zoltinfo.conf"), "eventtest=\"yes\"\n");  // no migration ran

    Appliance b("standard", {"FW_BUILD=880"});
    unpackPackage(b, versionFile(standardUnique(), 900), kStandardImages);
    const std::string before = b.chip();
    b.fault("fail-write mtd2 100");
    EXPECT_EQ(runUpdater(b, {"-g"}), 20);
    EXPECT_FALSE(b.chip() == before);  // no roll-back
    EXPECT_FALSE(b.exists(std::string(kPackageDir) + "/b@ckup"));
}

namespace {

// The disk of a single-disk device as the partitioning tool lists it.
void singleDisk(const Appliance &a, unsigned long p1Sectors, unsigned long p3Start)
{
    a.fixture("/sbin/sfdisk",
              "#!/bin/sh\n"
              "case \"$3\" in\n"
              "  -N1) echo \"/dev/hda1 63 - " + std::to_string(p1Sectors) + " 83 Linux\" ;;\n"
              "  -N3) echo \"/dev/hda3 " + std::to_string(p3Start) + " - 1000000 83 Linux\" ;;\n"
              "  *) exit 1 ;;\n"
              "esac\n");
}

}  // namespace

TEST(UpdateRun, JuniorDeviceIsUpdated)
{
    Appliance a("junior", {"FW_BUILD=600"});
    bootNormally(a);
    singleDisk(a, 530082, 1333332);
    const std::vector<Image> images = {{"zImage", 0xc0000, 0x0}, {"rd.bin", 0xa0000, 0x140000}};
    unpackPackage(a, versionFile("zoltrana_powerpc_t40v+_1hd", 900, 350000), images);
    std::string out;
    EXPECT_EQ(runUpdater(a, {}, &out), 0) << out;
    const std::string chip = a.chip();
    unsigned seed = 1;
    for (const Image &image : images)
        EXPECT_TRUE(chip.substr(image.offset, image.size) == imageBytes(image.size, seed++)) << image.file;

    // Partition 3 one sector lower: the system partition cannot grow, 265041 KiB is too
    // little for 350000 KiB.
    Appliance b("junior", {"FW_BUILD=600"});
    bootNormally(b);
    singleDisk(b, 530082, 1333331);
    unpackPackage(b, versionFile("zoltrana_powerpc_t40v+_1hd", 900, 350000), images);
    EXPECT_EQ(runUpdater(b), 16);
    EXPECT_NE(b.read("/tmp/update.message").find("System volume is insufficient"), std::string::npos);
}

TEST(UpdateRun, SingleDeviceFlashIsUpdated)
{
    Appliance a("msys");
    bootNormally(a);
    singleDisk(a, 530082, 1333332);
    const std::vector<Image> images = {{"zImage", 0x150000, 0}, {"rd.bin", 0x300000, 0}};
    unpackPackage(a, versionFile("zoltrana_ixp420_ds101g_1hd", 900, 100000), images);
    std::string out;
    EXPECT_EQ(runUpdater(a, {}, &out), 0) << out;
    EXPECT_EQ(progress(a), "R:0:");
    EXPECT_TRUE(logHas(a, "Congratulation!! The update has been completed!!"));
    EXPECT_EQ(a.read("/volume1/ZoltUpgrade.tar.gz"), "system archive\n");
}

TEST(UpdateRun, Eth0RunsAtMtu1500DuringTheUpdate)
{
    for (bool fail : {false, true}) {
        Appliance a("standard", {"FW_BUILD=880", "NET_PORTS=eth0", "NET_ETH0_MTU=9000"});
        bootNormally(a);
        a.fixture("/sys/class/net/eth0/speed", "1000\n", 0644);  // a gigabit port
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        a.write("/etc/zoltinfo.conf", "eth0_mtu=\"9000\"\n");
        // The database service's start script runs in the configuration stage: it notes
        // the port's MTU at that moment.
        a.write("/usr/zolt/etc/rc.d/S20pgsql.sh", "#!/bin/sh\n/usr/sbin/ip -o link show eth0 > /tmp/mtu-during\n", 0755);
        if (fail) a.write("/usr/zolt/etc/manutil.conf/keep", "x");
        EXPECT_EQ(runUpdater(a), fail ? 17 : 0);
        EXPECT_NE(a.read("/tmp/mtu-during").find(" mtu 1500 "), std::string::npos) << a.read("/tmp/mtu-during");
        EXPECT_EQ(a.read("/etc/zoltinfo.conf"), "eth0_mtu=\"9000\"\n");
    }
}

TEST(UpdateRun, OldDeviceIsMigrated)
{
    Appliance a("standard", {"FW_BUILD=300", "UPTIME=10"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    a.write("/etc/zoltinfo.conf",
            "MTUValue=\"9000\"\nftplowport=\"55536\"\nftphighport=\"60000\"\ncodepage=\"932\"\n"
            "codepage_apple=\"1\"\neventtest=\"no\"\n");
    a.write("/etc/rsyncd.conf", "lock file = /var/lock/rsyncd\n");
    a.write("/etc/rsyncd.secrets", "backup|plain\n", 0644);
    a.write("/etc/group", "smmsp:x:25:\n");
    a.write("/usr/zolt/etc/smb.conf", "[music]\n\tftp write only=yes\n");
    std::string out;
    ASSERT_EQ(runUpdater(a, {}, &out), 0) << out;
    EXPECT_EQ(a.read("/etc/zoltinfo.conf"),
              "ftplowport=\"55536\"\nftphighport=\"55663\"\ncodepage=\"jpn\"\ncodepage_mediaservice=\"enu\"\n"
              "eth0_mtu=\"8000\"\n");
    EXPECT_EQ(a.read("/etc/rsyncd.conf"), "lock file = /var/lock/rsyncd\nuse chroot = no\n");
    EXPECT_EQ(a.read("/etc/rsyncd.secrets"), "backup|cGxhaW4A\n");
    // The smmsp group gained admin; the mail service groups were added in front.
    EXPECT_EQ(a.read("/etc/group"), "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\nsmmsp:x:25:admin\n");
    EXPECT_NE(a.read("/etc/passwd").find("postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n"),
              std::string::npos);
    EXPECT_EQ(a.read("/usr/zolt/etc/smb.conf"),
              "[music]\n\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n");
    EXPECT_TRUE(logHas(a, "Congratulation!!"));
}

// A system volume whose size cannot be read is refused with the code of a small one, but
// the user is told what failed, not to restore the device to factory defaults.
TEST(UpdateRun, UnreadableSystemVolumeIsNotCalledTooSmall)
{
    struct Case {
        std::vector<std::string> settings;
        const char *fault;
        const char *cause;
    } cases[] = {
        {{"FW_BUILD=880", "RAID=stopped", "RAID_MEMBERS="}, nullptr, "the RAID /dev/md0 is not running"},
        {{"FW_BUILD=880"}, "fail-ioctl md0 1", "the RAID /dev/md0 cannot be read"},
    };
    for (const Case &c : cases) {
        Appliance a("standard", c.settings);
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        if (c.fault) a.fault(c.fault);
        const std::string before = a.chip();
        EXPECT_EQ(runUpdater(a), 16) << c.cause;
        EXPECT_EQ(progress(a), "A:-16:");
        EXPECT_TRUE(logHas(a, std::string("The size of the system volume cannot be read: ") + c.cause)) << c.cause;
        EXPECT_EQ(a.read("/tmp/update.message"),
                  "extramsg=\"The size of the system volume cannot be read. Please check the disks and try the update "
                  "again.\"\n");
        EXPECT_TRUE(a.chip() == before);
    }
}

TEST(UpdateRun, LocalFtpUserOfAnOldDeviceGetsACopy)
{
    Appliance a("standard", {"FW_BUILD=229", "UPTIME=10"});
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
    a.write("/etc/passwd",
            "root:x:0:0::/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n"
            "ftp:x:1026:100:Fred:/var/services/homes/ftp:/bin/sh\n");
    a.write("/etc/shadow",
            "root:*:19000:0:99999:7:::\nadmin:$1$cd$0123456789abcdefghijkl:19000:0:99999:7:::\n"
            "ftp:$1$ef$0123456789abcdefghijkl:19001:0:99999:7::20000:\n",
            0600);
    const std::string hashes = "E0C510199CC66ABD5ACDCD7C247FA83A:C2AE1FE6E648846352453E816F2AEB93";
    a.write("/usr/zolt/etc/private/smbpasswd", "ftp:1026:" + hashes + ":[U          ]:LCT-5F000002:\n", 0600);
    a.write("/etc/group", "root:x:0:\nsmmsp:x:25:\nusers:x:100:\n");
    std::string out;
    ASSERT_EQ(runUpdater(a, {}, &out), 0) << out << a.read("/var/log/zoltupdate.log");
    const std::string passwd = a.read("/etc/passwd");
    // The user keeps the name; the copy has its password, description and expiry, and so
    // the system's own "ftp" account is not added.
    EXPECT_NE(passwd.find("ftp:x:1026:100:Fred:/var/services/homes/ftp:/bin/sh\n"), std::string::npos) << passwd;
    EXPECT_NE(passwd.find("ftp1:x:1027:100:Fred:/var/services/homes/ftp1:/bin/csh\n"), std::string::npos) << passwd;
    EXPECT_EQ(passwd.find("Anonymous FTP User:/nonexist:/sbin/nologin\nftp:"), std::string::npos) << passwd;
    EXPECT_NE(passwd.find("anonymous:x:21:21:"), std::string::npos) << passwd;
    const std::string shadow = a.read("/etc/shadow");
    const size_t copy = shadow.find("\nftp1:");
    ASSERT_NE(copy, std::string::npos) << shadow;
    const std::string copyLine = shadow.substr(copy + 1, shadow.find('\n', copy + 1) - copy - 1);
    EXPECT_EQ(copyLine.rfind("ftp1:$1$ef$0123456789abcdefghijkl:", 0), 0u) << copyLine;
    EXPECT_EQ(copyLine.substr(copyLine.size() - 10), ":7::20000:") << copyLine;
    EXPECT_NE(a.read("/usr/zolt/etc/private/smbpasswd").find("ftp1:1027:" + hashes + ":"), std::string::npos);
    EXPECT_TRUE(logHas(a, "Congratulation!!"));
}

TEST(UpdateRun, RaidSystemVolumeMustHoldThePackage)
{
    // 400000 KiB of array: 389760 KiB plus the 10 MiB margin fit exactly, one more does not.
    for (int extract : {389760, 389761}) {
        Appliance a("standard", {"FW_BUILD=880", "RAID_SIZE_KB=400000"});
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900, extract), kStandardImages);
        EXPECT_EQ(runUpdater(a), extract == 389760 ? 0 : 16) << extract;
    }
}

TEST(UpdateRun, FtpBlocksMoveIntoTheAutoBlockList)
{
    const std::string denyLines = "# blocked for FTP\nftpd: 192.168.1.2\nsshd: ALL\nftpd: 10.0.0.1\n";
    struct Case {
        const char *name;
        std::string settings;
        std::string hostsDeny;
        bool failAddition;  // the list's temporary file cannot be made
        std::string settingsAfter;
        std::string hostsDenyAfter;
        size_t listSize;
    } cases[] = {
        {"no blocked address", "ftpipautodeny=\"yes\"\n", "# nothing\nsshd: ALL\n", false,
         "ftpipautodeny=\"yes\"\n", "# nothing\nsshd: ALL\n", 0},
        {"switch on", "ftpipautodeny=\"Yes\"\nautoblock_expriedday=\"3\"\nautoblock_notify=\"yes\"\n", denyLines, false,
         "autoblock_expriedday=\"0\"\nautoblock_notify=\"no\"\nautoblock_attempts=\"5\"\nautoblock_attempt_min=\"10\"\n",
         "# blocked for FTP\nsshd: ALL\n", 16},
        {"switch absent", "autoblock_attempts=\"9\"\n", denyLines, false, "autoblock_attempts=\"9\"\n",
         "# blocked for FTP\nsshd: ALL\n", 16},
        {"failed addition", "ftpipautodeny=\"no\"\n", denyLines, true, "", denyLines, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance a("standard", {"FW_BUILD=880"});
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        a.write("/etc/zoltinfo.conf", c.settings);
        a.write("/etc/hosts.deny", c.hostsDeny);
        if (c.failAddition) {
            ASSERT_EQ(zolt::systest::shell("mkdir '" + a.path("/etc/zoltIPs.deny.tmp") + "'"), 0);
        }
        std::string out;
        ASSERT_EQ(runUpdater(a, {}, &out), 0) << out;
        EXPECT_EQ(a.read("/etc/zoltinfo.conf"), c.settingsAfter);
        EXPECT_EQ(a.read("/etc/hosts.deny"), c.hostsDenyAfter);
        EXPECT_EQ(a.exists("/etc/zoltIPs.deny") ? a.read("/etc/zoltIPs.deny").size() : 0u, c.listSize);
        if (c.listSize == 16) {
            // In list order (ascending as text), each blocked as of the run.
            const std::string list = a.read("/etc/zoltIPs.deny");
            EXPECT_EQ(list.substr(4, 4), std::string("\x0a\x00\x00\x01", 4));
            EXPECT_EQ(list.substr(12, 4), std::string("\xc0\xa8\x01\x02", 4));
        }
    }
}
