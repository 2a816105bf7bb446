// Whole update runs in simulated appliances, started as the administration front end
// starts them: the package unpacked under /volume1/upd@te, the program run from there.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <random>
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

// ---------------------------------------------------------------------------------------
// Failed roll-backs, refusals, interruptions and power cuts: the run never leaves the
// device without a proven copy of a firmware, and never says so falsely.

namespace {

constexpr uint32_t kBlock = 0x20000;

// The demo's package: the kernel outgrows its partition by a few bytes, so the ram disk
// gives up its first block.
const std::vector<Image> kGrownKernel = {
    {"zImage", 12 * kBlock + 5, 0x40000},
    {"rd.bin", 0x2a0000, 0x1c0000 + kBlock},
};

// A standard device on build 880 with the grown kernel's package unpacked.
void prepareGrownKernelUpdate(const Appliance &a)
{
    bootNormally(a);
    unpackPackage(a, versionFile(standardUnique(), 900), kGrownKernel);
}

bool backupKept(const Appliance &a)
{
    return a.exists(std::string(kPackageDir) + "/b@ckup/mtd_zImage") && a.exists(std::string(kPackageDir) + "/b@ckup.run");
}

bool noBackupLeft(const Appliance &a)
{
    return !a.exists(std::string(kPackageDir) + "/b@ckup") && !a.exists(std::string(kPackageDir) + "/b@ckup.run");
}

// The chip a fault-free run of the same update leaves (the new firmware).
std::string newFirmwareChip(const std::string &profile, const std::function<void(const Appliance &)> &prepare)
{
    Appliance ref(profile, {"FW_BUILD=880"});
    prepare(ref);
    EXPECT_EQ(runUpdater(ref), 0);
    return ref.chip();
}

const char *kKeptMessage = "the old firmware is kept in /volume1/upd@te/b@ckup";
const char *kUndoneMessage = "An interrupted update was undone: the old firmware has been restored.";

}  // namespace

// A roll-back that retries its way through is a roll-back (20, the old chip, no backup
// left); one that cannot prove the flash restored ends with 14, keeps the backup and its
// record, and says where the old firmware is.
TEST(UpdateRun, RollBackEndsProvenOrKeepsTheBackup)
{
    struct Case {
        const char *fault;
        int result;
    } cases[] = {
        {"fail-write mtd2 4", 20},  // the write's three attempts, then the roll-back's first
        {"fail-erase mtd2 4", 20},  // the same with the erases
        {"fail-write mtd2 6", 14},  // three attempts of each
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        Appliance a("standard", {"FW_BUILD=880"});
        prepareGrownKernelUpdate(a);
        const std::string before = a.chip();
        a.fault(c.fault);
        EXPECT_EQ(runUpdater(a), c.result);
        EXPECT_EQ(progress(a), "P:-" + std::to_string(c.result) + ":");
        if (c.result == 20) {
            EXPECT_TRUE(a.chip() == before);
            EXPECT_TRUE(noBackupLeft(a));
            continue;
        }
        EXPECT_TRUE(backupKept(a));
        EXPECT_NE(a.read("/tmp/update.message").find(kKeptMessage), std::string::npos);
        EXPECT_TRUE(logHas(a, kKeptMessage));
        EXPECT_TRUE(logHas(a, "Failed to accomplish the update! (errno = 14)"));
        // The next run finds the record: it restores from the kept backup, never replaces it.
        EXPECT_EQ(runUpdater(a), 20);
        EXPECT_TRUE(a.chip() == before);
        EXPECT_TRUE(noBackupLeft(a));
        EXPECT_NE(a.read("/tmp/update.message").find(kUndoneMessage), std::string::npos);
    }
}

// What can be known before the flash is touched is refused by the plan: 19, and the
// flash as it was.
TEST(UpdateRun, PlanRefusalsLeaveTheFlashUntouched)
{
    struct Case {
        const char *what;
        std::function<void(const Appliance &)> spoil;
    } cases[] = {
        {"empty image", [](const Appliance &a) { a.write(std::string(kPackageDir) + "/rd.bin", ""); }},
        {"fifo in place of the image",
         [](const Appliance &a) {
             const std::string p = a.path(std::string(kPackageDir) + "/rd.bin");
             unlink(p.c_str());
             mkfifo(p.c_str(), 0644);
         }},
        {"image linked out of the package",
         [](const Appliance &a) {
             const std::string p = a.path(std::string(kPackageDir) + "/rd.bin");
             unlink(p.c_str());
             symlink("/etc/shadow", p.c_str());
         }},
        {"moved partition without image",
         [](const Appliance &a) { unlink(a.path(std::string(kPackageDir) + "/rd.bin").c_str()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Appliance a("standard", {"FW_BUILD=880"});
        prepareGrownKernelUpdate(a);
        c.spoil(a);
        const std::string before = a.chip();
        EXPECT_EQ(runUpdater(a), 19);
        EXPECT_EQ(progress(a), "P:-19:");
        EXPECT_TRUE(a.chip() == before);
        EXPECT_TRUE(noBackupLeft(a));
    }
}

namespace {

// After an interruption: the next run restores the old firmware from the backup (20,
// the old chip, the backup gone, the front end told), and the one after it updates (to
// the chip updated, when given).
void expectUndoneThenUpdated(const Appliance &a, const std::string &before, const std::string &updated)
{
    EXPECT_TRUE(backupKept(a));
    EXPECT_EQ(runUpdater(a), 20);
    EXPECT_TRUE(a.chip() == before);
    EXPECT_TRUE(noBackupLeft(a));
    EXPECT_NE(a.read("/tmp/update.message").find(kUndoneMessage), std::string::npos);
    EXPECT_TRUE(logHas(a, "An interrupted update was found: the flash is restored from /volume1/upd@te/b@ckup"));
    EXPECT_EQ(runUpdater(a), 0);
    if (!updated.empty()) {
        EXPECT_TRUE(a.chip() == updated);
    }
}

}  // namespace

// The updater killed (SIGKILL, every process of the appliance) once so many bytes have
// reached the chip: in the kernel's erase and write, and in the ram disk's write.
namespace {

std::string packageFile(const Appliance &a, const std::string &name)
{
    return a.path(std::string(kPackageDir) + "/" + name);
}

// What the front end runs first: the installed firmware's check of the unpacked package.
int verifyPackage(const Appliance &a, std::string *out)
{
    return a.run({buildDir() + "/bin/zolt-package-verify", kPackageDir}, out);
}

void editPackageFile(const Appliance &a, const std::string &name, const std::function<void(std::string &)> &edit)
{
    const std::string inside = std::string(kPackageDir) + "/" + name;
    std::string bytes = a.read(inside);
    edit(bytes);
    a.write(inside, bytes);
}

void editManifest(const Appliance &a)
{
    editPackageFile(a, "manifest.sha256", [](std::string &text) {
        const size_t at = text.find("#size 15 hda1.tgz");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 17, "#size 16 hda1.tgz");
    });
}

void removeManifest(const Appliance &a)
{
    ASSERT_EQ(unlink(packageFile(a, "manifest.sha256").c_str()), 0);
    ASSERT_EQ(unlink(packageFile(a, "manifest.sha256.sig").c_str()), 0);
}

}  // namespace

// A signed package that fails its check is refused by the installed firmware's check, and
// the update run refuses it too, with 19, before it touches anything.
TEST(UpdateRun, SignedPackageIsRefusedBeforeAnythingIsTouched)
{
    struct Case {
        const char *name;
        std::function<void(const Appliance &)> spoil;
        std::string why;
        const char *policy = nullptr;
    } cases[] = {
        {"truncated image", [](const Appliance &a) { ASSERT_EQ(truncate(packageFile(a, "rd.bin").c_str(), 0x100000), 0); },
         "rd.bin has 1048576 bytes, the manifest lists 2752512"},
        {"extra file", [](const Appliance &a) { a.write(std::string(kPackageDir) + "/zoltcfg", "extra"); },
         "zoltcfg is not listed in the manifest"},
        {"listed file missing", [](const Appliance &a) { ASSERT_EQ(unlink(packageFile(a, "hda1.tgz").c_str()), 0); },
         "hda1.tgz is listed in the manifest but missing"},
        {"manifest edited after signing", editManifest, "the manifest is not signed by a key this device trusts"},
        {"signed by an unknown key", [](const Appliance &a) { signPackage(a, "stranger", false); },
         "the manifest is not signed by a key this device trusts"},
        {"symbolic link", [](const Appliance &a) { ASSERT_EQ(symlink("/etc/shadow", packageFile(a, "zoltcfg").c_str()), 0); },
         "zoltcfg is a symbolic link"},
        {"no manifest where one is required", removeManifest,
         "the package has no manifest, and this device takes only signed packages", "required"},
    };
    Appliance a("standard", {"FW_BUILD=880"});
    bootNormally(a);
    const std::string defaults = a.read("/etc.defaults/zoltinfo.conf");
    const std::string before = a.chip();
    for (const Case &c : cases) {
        ASSERT_EQ(shell("rm -rf '" + a.path(kPackageDir) + "'"), 0);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        signPackage(a);
        a.write("/etc.defaults/zoltinfo.conf", defaults);
        if (c.policy) setPackagePolicy(a, c.policy);
        c.spoil(a);

        std::string out;
        EXPECT_EQ(verifyPackage(a, &out), 19) << c.name;
        EXPECT_NE(out.find("package refused: " + c.why + "\n"), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(runUpdater(a), 19) << c.name;
        EXPECT_EQ(progress(a), "A:-19:") << c.name;
        EXPECT_EQ(a.read("/tmp/update.message"), "extramsg=\"The update package failed its verification (" + c.why +
                                                     "); nothing was changed. Please download the update again.\"\n")
            << c.name;
        EXPECT_TRUE(logHas(a, "The update package is refused: " + c.why)) << c.name;
        EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup")) << c.name;
        EXPECT_TRUE(a.chip() == before) << c.name;
        // The package's version file is not even read before the package is verified.
        EXPECT_FALSE(logHas(a, "Upgrade from version")) << c.name;
    }
}

// Each image of a signed package is hashed as it streams onto the flash: one that does not
// match ends the write (20) and the flash is rolled back. Unsigned packages, and any
// package where the device's policy is "off", install as before.
TEST(UpdateRun, SignedPackageImagesAreCheckedAsTheyAreWritten)
{
    struct Case {
        const char *name;
        std::function<void(const Appliance &)> spoil;
        int verifyStatus;
        int result;
        const char *policy = nullptr;
    } cases[] = {
        {"signed package", [](const Appliance &) {}, 0, 0},
        // The ram disk's image: the kernel's partition is written before it and goes back.
        {"flipped bit in an image",
         [](const Appliance &a) { editPackageFile(a, "rd.bin", [](std::string &b) { b[0x123456] ^= 0x08; }); }, 19, 20},
        {"bad manifest where the policy is off", editManifest, 0, 0, "off"},
        {"old package without a manifest", removeManifest, 0, 0},
    };
    for (const Case &c : cases) {
        Appliance a("standard", {"FW_BUILD=880"});
        bootNormally(a);
        unpackPackage(a, versionFile(standardUnique(), 900), kStandardImages);
        signPackage(a);
        if (c.policy) setPackagePolicy(a, c.policy);
        c.spoil(a);
        const std::string before = a.chip();

        std::string out;
        EXPECT_EQ(verifyPackage(a, &out), c.verifyStatus) << c.name << ": " << out;
        EXPECT_EQ(runUpdater(a), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(progress(a), "R:0:") << c.name;
            EXPECT_TRUE(chipHolds(a.chip(), kStandardImages)) << c.name;
            continue;
        }
        const std::string why = "rd.bin does not match its SHA-256 in the manifest";
        EXPECT_NE(out.find("package refused: " + why), std::string::npos) << out;
        EXPECT_EQ(progress(a), "P:-20:");
        EXPECT_TRUE(logHas(a, "The update package is refused: " + why));
        EXPECT_EQ(a.read("/tmp/update.message"), "extramsg=\"The update package failed its verification (" + why +
                                                     "); the flash is restored. Please download the update again.\"\n");
        EXPECT_TRUE(a.chip() == before);
        EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup"));
    }
}

TEST(UpdateRun, KilledRunIsUndoneByTheNextRun)
{
    const std::string updated = newFirmwareChip("standard", prepareGrownKernelUpdate);
    for (long at : {100000L, 2500000L, 6000000L}) {
        SCOPED_TRACE(at);
        Appliance a("standard", {"FW_BUILD=880"});
        prepareGrownKernelUpdate(a);
        const std::string before = a.chip();
        a.fault("kill " + std::to_string(at));
        EXPECT_NE(runUpdater(a), 0);
        expectUndoneThenUpdated(a, before, updated);
    }
}

namespace {

void prepareSingleDeviceUpdate(const Appliance &a)
{
    bootNormally(a);
    singleDisk(a, 530082, 1333332);
    // rd.bin outgrows its partition: the device is formatted and repartitioned.
    unpackPackage(a, versionFile("zoltrana_ixp420_ds101g_1hd", 900, 100000),
                  {{"zImage", 0x150000, 0}, {"rd.bin", 0x400000 + 1, 0}});
}

}  // namespace

TEST(UpdateRun, KilledSingleDeviceRunIsUndoneByTheNextRun)
{
    // The restored partitions are whole in the kernel's table (their data lengths are their
    // sizes), so the repartition after it may choose other donors than a first update:
    // the update's own proof stands for the new firmware.
    const std::string updated;
    // In the kernel's write after the repartition, and in the ram disk's.
    for (long at : {1000000L, 4000000L}) {
        SCOPED_TRACE(at);
        Appliance a("msys", {"FW_BUILD=880"});
        prepareSingleDeviceUpdate(a);
        const std::string before = a.chip();
        a.fault("kill " + std::to_string(at));
        EXPECT_NE(runUpdater(a), 0);
        expectUndoneThenUpdated(a, before, updated);
    }
}

// On the single-device flash too, a signed image is hashed as it is written: a flipped
// bit fails the write without another attempt, and the device is rolled back whole.
TEST(UpdateRun, SignedSingleDeviceImagesAreCheckedAsTheyAreWritten)
{
    Appliance a("msys", {"FW_BUILD=880"});
    prepareSingleDeviceUpdate(a);
    signPackage(a);
    editPackageFile(a, "rd.bin", [](std::string &b) { b[0x234567] ^= 0x10; });
    const std::string before = a.chip();
    EXPECT_EQ(runUpdater(a), 20);
    EXPECT_EQ(progress(a), "P:-20:");
    EXPECT_TRUE(logHas(a, "The update package is refused: rd.bin does not match its SHA-256 in the manifest"));
    EXPECT_TRUE(a.chip() == before);
    EXPECT_FALSE(a.exists(std::string(kPackageDir) + "/b@ckup"));
}

// The power goes at a few points of the flash stage (the appliance stops with the chip):
// the next run restores the old firmware.
TEST(UpdateRun, PowerCutIsUndoneByTheNextRun)
{
    const std::string updated = newFirmwareChip("standard", prepareGrownKernelUpdate);
    // Bytes that reach the chip: inside the first erase, the kernel's write, the directory
    // rewrite after it, and the ram disk's write.
    for (long cut : {100000L, 2500000L, 3390000L, 6000000L}) {
        SCOPED_TRACE(cut);
        Appliance a("standard", {"FW_BUILD=880"});
        prepareGrownKernelUpdate(a);
        const std::string before = a.chip();
        a.fault("power-cut " + std::to_string(cut) + " halt");
        EXPECT_NE(runUpdater(a), 0);
        EXPECT_FALSE(a.chip() == before);
        expectUndoneThenUpdated(a, before, updated);
    }
}

// ---------------------------------------------------------------------------------------
// The long sweep: hundreds of faulted, killed and power-cut runs on the standard and the
// single-device flash, each checked against what the run may never do. It takes a long
// while, so it runs only when ZOLT_FLASH_SWEEP is set (each part is its own test, so two
// can run side by side); every run prints one "SWEEP" line, every part its counts.

namespace {

struct SweepCounts {
    int runs = 0;
    int backupDeletedWithoutProof = 0;  // no backup left, and the chip neither old nor new
    int successNotNew = 0;              // result 0 on a chip that is not the new firmware
    int refusalTouched = 0;             // a refusal before the flash (15, 18, 19) that changed it
    int outcomeMismatch = 0;            // 20 or 17 not on the old chip; 14 without its backup
    int cuts = 0, cutsUnbootable = 0, reRunsRecovered = 0;

    void print(const char *part) const
    {
        printf("SWEEP-TOTAL %s runs=%d backup-deleted-without-proof=%d success-not-new=%d refusal-touched=%d "
               "outcome-mismatch=%d interrupted=%d unbootable-after-interruption=%d recovered-by-re-run=%d\n",
               part, runs, backupDeletedWithoutProof, successNotNew, refusalTouched, outcomeMismatch, cuts,
               cutsUnbootable, reRunsRecovered);
        fflush(stdout);
    }
};

bool sweepWanted() { return getenv("ZOLT_FLASH_SWEEP") != nullptr; }

uint32_t be32(const std::string &chip, size_t at)
{
    return (uint32_t(uint8_t(chip[at])) << 24) | (uint32_t(uint8_t(chip[at + 1])) << 16) |
           (uint32_t(uint8_t(chip[at + 2])) << 8) | uint32_t(uint8_t(chip[at + 3]));
}

// The bytes of the standard chip's partition name as its boot loader directory tells.
bool partitionData(const std::string &chip, const std::string &name, std::string *data)
{
    const size_t dir = 0x7e0000;
    for (size_t at = dir; at + 256 <= dir + kBlock && uint8_t(chip[at]) != 0xFF; at += 256) {
        if (chip.compare(at, name.size() + 1, name.c_str(), name.size() + 1) != 0) continue;
        const uint32_t base = be32(chip, at + 16), len = be32(chip, at + 32);
        if (base < 0x50000000 || uint64_t(base - 0x50000000) + len > chip.size()) return false;
        *data = chip.substr(base - 0x50000000, len);
        return true;
    }
    return false;
}

// A standard chip boots when its directory leads to the old kernel and ram disk, or to the
// new ones.
bool bootable(const std::string &chip, const std::string &old)
{
    std::string kernel, ramdisk, oldKernel, oldRamdisk;
    if (!partitionData(chip, "zImage", &kernel) || !partitionData(chip, "rd.gz", &ramdisk)) return false;
    if (!partitionData(old, "zImage", &oldKernel) || !partitionData(old, "rd.gz", &oldRamdisk)) return false;
    if (kernel == oldKernel && ramdisk == oldRamdisk) return true;
    return kernel == imageBytes(kGrownKernel[0].size, 1) && ramdisk == imageBytes(kGrownKernel[1].size, 2);
}

std::string chipState(const std::string &chip, const std::string &before, const std::string &updated)
{
    return chip == before ? "old" : chip == updated ? "new" : "other";
}

// One run: checks the result against the chip and the backup and counts what it breaks.
void checkRun(SweepCounts &n, const Appliance &a, const std::string &what, int rc, const std::string &before,
              const std::string &updated)
{
    const std::string chip = a.chip(), state = chipState(chip, before, updated);
    const bool gone = !a.exists(std::string(kPackageDir) + "/b@ckup");
    ++n.runs;
    if (gone && state == "other") ++n.backupDeletedWithoutProof;
    if (rc == 0 && state != "new") ++n.successNotNew;
    if ((rc == 15 || rc == 18 || rc == 19) && state != "old") ++n.refusalTouched;
    if (((rc == 20 || rc == 17) && state != "old") || (rc == 14 && !backupKept(a))) ++n.outcomeMismatch;
    printf("SWEEP %s rc=%d chip=%s backup=%s\n", what.c_str(), rc, state.c_str(), gone ? "gone" : "kept");
    fflush(stdout);
}

// prepare makes each run's appliance; the new firmware is what a run prepared by
// reference (prepare when none) leaves without faults.
void sweepFaults(const char *profile, const std::function<void(const Appliance &)> &prepare,
                 const std::vector<std::string> &faults, const char *part = "faults",
                 const std::function<void(const Appliance &)> &reference = nullptr)
{
    if (!sweepWanted()) GTEST_SKIP() << "set ZOLT_FLASH_SWEEP to run the long sweep";
    const std::string updated = newFirmwareChip(profile, reference ? reference : prepare);
    SweepCounts n;
    for (const std::string &fault : faults) {
        Appliance a(profile, {"FW_BUILD=880"});
        prepare(a);
        const std::string before = a.chip();
        // "hook:FAULT" is armed by the database start script of the configuration stage.
        if (fault.rfind("hook:", 0) == 0)
            a.write("/usr/zolt/etc/rc.d/S20pgsql.sh",
                    "#!/bin/sh\n[ \"$1\" = start ] || exit 0\necho '" + fault.substr(5) + "' > /run/appliance/flash-control\n",
                    0755);
        else
            a.fault(fault);
        checkRun(n, a, std::string(profile) + " " + fault, runUpdater(a), before, updated);
    }
    n.print((std::string(profile) + "-" + part).c_str());
    EXPECT_EQ(n.backupDeletedWithoutProof + n.successNotNew + n.refusalTouched + n.outcomeMismatch, 0);
}

// Interruptions at every step bytes into the flash stage, until a run is not interrupted
// any more; each is followed by a re-run.
void sweepInterruptions(const char *profile, const std::function<void(const Appliance &)> &prepare,
                        const std::string &fault, long step)
{
    if (!sweepWanted()) GTEST_SKIP() << "set ZOLT_FLASH_SWEEP to run the long sweep";
    const std::string updated = newFirmwareChip(profile, prepare);
    const bool standard = std::string(profile) == "standard";
    SweepCounts n;
    for (long at = step / 2;; at += step) {
        Appliance a(profile, {"FW_BUILD=880"});
        prepare(a);
        const std::string before = a.chip();
        a.fault(fault + " " + std::to_string(at) + (fault == "power-cut" ? " halt" : ""));
        const int rc = runUpdater(a);
        const std::string what = std::string(profile) + " " + fault + " " + std::to_string(at);
        if (rc == 0) {  // the stage ended before the budget: the sweep is through
            checkRun(n, a, what + " (not reached)", rc, before, updated);
            break;
        }
        ++n.cuts;
        const bool boots = standard ? bootable(a.chip(), before) : true;
        if (!boots) ++n.cutsUnbootable;
        printf("SWEEP %s interrupted rc=%d chip=%s bootable=%s\n", what.c_str(), rc,
               chipState(a.chip(), before, updated).c_str(), standard ? (boots ? "yes" : "no") : "n/a");
        const int again = runUpdater(a);
        const std::string state = chipState(a.chip(), before, updated);
        if ((again == 20 && state == "old") || (again == 0 && state == "new") || (again == 0 && !standard))
            ++n.reRunsRecovered;
        checkRun(n, a, what + " re-run", again, before, updated);
    }
    n.print((std::string(profile) + "-" + fault).c_str());
    EXPECT_EQ(n.backupDeletedWithoutProof + n.successNotNew + n.refusalTouched + n.outcomeMismatch, 0);
}

std::vector<std::string> faultMatrix(const std::vector<std::string> &kinds, const std::vector<std::string> &devices,
                                     const std::vector<int> &counts)
{
    std::vector<std::string> faults;
    for (const std::string &kind : kinds)
        for (const std::string &dev : devices)
            for (int count : counts) faults.push_back(kind + " " + dev + " " + std::to_string(count));
    return faults;
}

}  // namespace

TEST(UpdateSweep, StandardFaults)
{
    auto faults = faultMatrix({"fail-erase", "fail-write"}, {"mtd1", "mtd2"}, {1, 2, 3, 4, 5, 6});
    for (const std::string &f : faultMatrix({"fail-ioctl"}, {"mtd1", "mtd2", "mtd7"}, {1, 2, 3, 4, 5, 6})) faults.push_back(f);
    for (const std::string &f : faultMatrix({"corrupt-read"}, {"mtd1", "mtd2", "mtd7"}, {1, 2, 3, 4, 8, 0})) faults.push_back(f);
    sweepFaults("standard", prepareGrownKernelUpdate, faults);
}

// Faults inside the roll-back: armed by the database start script of the configuration
// stage, which then fails (a file the migration must remove is a directory with something
// in it), so the written partitions go back under the fault.
TEST(UpdateSweep, StandardRollBackFaults)
{
    const auto inRollBack = [](const Appliance &a) {
        prepareGrownKernelUpdate(a);
        a.write("/usr/zolt/etc/manutil.conf/keep", "x");
    };
    std::vector<std::string> faults;
    for (const std::string &f :
         faultMatrix({"fail-erase", "fail-write", "fail-ioctl", "corrupt-read"}, {"mtd1", "mtd2"}, {1, 2, 3, 6})) {
        faults.push_back("hook:" + f);
    }
    sweepFaults("standard", inRollBack, faults, "roll-back-faults", prepareGrownKernelUpdate);
}

TEST(UpdateSweep, SingleDeviceFaults)
{
    auto faults = faultMatrix({"fail-write"}, {"mtd1", "mtd2", "mtd3"}, {1, 3, 4, 6});
    for (const std::string &f : faultMatrix({"fail-ioctl"}, {"mtd0"}, {1, 2, 3, 4, 5, 6})) faults.push_back(f);
    for (const std::string &f : faultMatrix({"corrupt-read"}, {"mtd1", "mtd2"}, {1, 3, 0})) faults.push_back(f);
    sweepFaults("msys", prepareSingleDeviceUpdate, faults);
}

TEST(UpdateSweep, StandardPowerCuts) { sweepInterruptions("standard", prepareGrownKernelUpdate, "power-cut", 300000); }
TEST(UpdateSweep, StandardKills) { sweepInterruptions("standard", prepareGrownKernelUpdate, "kill", 300000); }
TEST(UpdateSweep, SingleDevicePowerCuts) { sweepInterruptions("msys", prepareSingleDeviceUpdate, "power-cut", 700000); }
TEST(UpdateSweep, SingleDeviceKills) { sweepInterruptions("msys", prepareSingleDeviceUpdate, "kill", 700000); }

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
