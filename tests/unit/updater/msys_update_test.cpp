// The flash stage of the single-device appliance: 967 units of 16 KiB behind /dev/mtd0,
// partitioned by the kernel's own table.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash_device.h"
#include "flash_stage_fixture.h"
#include "flash_write.h"
#include "migration_flags.h"
#include "msys_update.h"
#include "patch_plan.h"
#include "progress.h"
#include "run_context.h"
#include "update_log.h"

using namespace zolt::test;

namespace {

// One flash unit in bytes. The log checked below shows it as 16384, and every size in these tests
// is a whole number of units.
constexpr uint32_t U = ZOLT_MSYS_UNIT_SIZE;
// The profile's partitions in units.
const std::vector<uint32_t> kUnits = {16, 96, 256, 588, 1, 8, 1, 1};

// The fixture adds two things to FlashStageTest: a configuration step that has nothing to migrate,
// and helpers that read the partition table back and make that migration fail.
class MsysUpdate : public FlashStageTest {
protected:
    void SetUp() override
    {
        FlashStageTest::SetUp();
        // This is set after the base SetUp, so it is the value the update sees. A test that wants
        // the migration to run and fail calls breakConfiguration, which sets it to 1.
        ctx.flags.fNeedAtalkConf = 0;
    }
    // The kernel's table now, in units per partition.
    std::vector<uint32_t> unitsNow()
    {
        std::vector<ZOLTFISENTRY> dir(ZOLT_MSYS_PARTS);
        // The synthesised directory always reports 8 entries for the standard layout. A different
        // count would make the unit list below the wrong length.
        EXPECT_EQ(UPDTMSysGetPartitionInfo(dir.data()), 8);
        std::vector<uint32_t> units;
        // Sizes in the directory are big-endian bytes. Dividing by U gives units, so 96 * 16384
        // bytes becomes 96.
        for (const ZOLTFISENTRY &e : dir) units.push_back(ZOLTBE32(e.size) / U);
        return units;
    }
    // A configuration migration that fails: a fatal removal that cannot be done.
    void breakConfiguration()
    {
        ctx.flags.fNeedAtalkConf = 1;
        // A non-empty directory stands where the migration must remove something. The removal
        // fails, and the update ends with 17 in phase 'C'.
        mkdir("/usr/zolt/etc/rc.atalk", 0755);
        writeFile("/usr/zolt/etc/rc.atalk/keep", "x");
    }
};

// The progress file as each dd command is about to run.
struct ProgressAtWrites {
    std::vector<std::string> values;
    // The callback runs for each logged message. rfind with position 0 is a prefix test, so only
    // "write [...]" lines record the progress file, as it stands just before that write.
    LogWatch watch{[this](const std::string &m) {
        if (m.rfind("write [", 0) == 0) values.push_back(progressNow());
    }};
};

}  // namespace

TEST_F(MsysUpdate, SynthesisedDirectoryFollowsTheKernelTable)
{
    std::vector<ZOLTFISENTRY> dir(ZOLT_MSYS_PARTS);
    ASSERT_EQ(UPDTMSysGetPartitionInfo(dir.data()), 8);
    uint32_t base = 0;
    for (int i = 0; i < 8; ++i) {
        // Entries are named in the standard table's order. flash_base is the running sum of the
        // sizes before it. For example, rd.gz starts at (16 + 96) * 16384 = 0x1C0000, which
        // matches the PATCHINFO line checked in the next test.
        EXPECT_STREQ(dir[i].name, gPatchInfoStandard[i].part);
        EXPECT_EQ(ZOLTBE32(dir[i].flash_base), base);
        EXPECT_EQ(ZOLTBE32(dir[i].size), kUnits[i] * U);
        base += kUnits[i] * U;
    }
    EXPECT_EQ(ZOLTBE32(dir[3].data_length), 0x7a031cu);
    // 16 + 96 + 256 + 588 + 1 + 8 + 1 + 1 = 967 units, so the partitions cover the whole flash.
    EXPECT_EQ(base, 967 * U);
}

TEST_F(MsysUpdate, ImagesOfExactly967UnitsFitAnd968AreRefused)
{
    // Each image is exactly as long as its partition, so the plan uses all 967 units and still
    // succeeds.
    for (int i = 0; i < 8; ++i) putImage(gPatchInfoStandard[i].file, std::string(kUnits[i] * U, 'a' + i));
    std::vector<ZOLTFISENTRY> dir(ZOLT_MSYS_PARTS);
    ASSERT_EQ(UPDTMSysGetPartitionInfo(dir.data()), 8);
    LogCapture log;
    EXPECT_EQ(UPDTMSysInitPatchInfo(dir.data(), 8), 0);
    EXPECT_EQ(ctx.gEraseBlockSize, U);
    EXPECT_TRUE(log.contains("Available flash units = 967 blocks, eraseblock = 16384 bytes"));
    EXPECT_TRUE(log.contains("PATCHINFO: partition[rd.gz] file[rd.bin] start = [0x001C0000] size[0x4194304] "
                             "datalen=[0x00400000] nblock[256] balance[0] fneedupdate[1]"));

    // AllLib.tgz one byte over 588 units needs 589, so the total becomes 968 > 967. The update
    // stops while building the plan, with 19 in phase 'P'.
    putImage("AllLib.tgz", std::string(kUnits[3] * U + 1, 'x'));
    const FlashSnapshot before = takeSnapshot();
    char phase = '?';
    EXPECT_EQ(UPDTMSysUpdate(&phase), 19);
    EXPECT_EQ(phase, 'P');
    EXPECT_TRUE(log.contains("the binary size exceeds flash size limit(total = 968 blocks)"));
    EXPECT_TRUE(log.contains("UPDTMSysUpdate(") && log.contains("): fail to initialize patch info "));
    // Progress never gets past 10 and the whole chip is unchanged, so nothing was backed up over
    // or written.
    EXPECT_EQ(progressNow(), "P:10");
    EXPECT_TRUE(takeSnapshot().chip == before.chip);
}

TEST_F(MsysUpdate, WritesOnlyThePackagesImagesThenMigratesAndCleansUp)
{
    // 1000000 bytes fits in zImage's 96 units (1572864 bytes), and 3 units + 7 bytes fits in
    // AllLib.tgz's 588. No repartition happens, and only these two partitions are written.
    const std::string kernel = pattern(1000000, 1), lib = pattern(3 * U + 7, 2);
    putImage("zImage", kernel);
    putImage("AllLib.tgz", lib);
    putImage("hda1.tgz", "archive");
    const FlashSnapshot before = takeSnapshot();
    ProgressAtWrites writes;
    const LogWatch &watch = writes.watch;
    char phase = '?';
    ASSERT_EQ(UPDTMSysUpdate(&phase), 0);
    EXPECT_EQ(phase, 'R');
    EXPECT_EQ(progressNow(), "R:0");
    // Before zImage's write the backup's 60; before AllLib.tgz's, zImage's 65 + 5 * 1.
    EXPECT_EQ(writes.values, (std::vector<std::string>{"P:60", "P:70"}));
    EXPECT_TRUE(watch.contains("write [/volume1/upd@te/zImage] to [/dev/mtd1]"));
    EXPECT_TRUE(watch.contains("UPDTMSysDoPatch: skip updating [rd.gz]"));
    EXPECT_TRUE(watch.contains("UPDTMSysDoPatch: Finish updating [AllLib.tgz]"));

    const FlashSnapshot after = takeSnapshot();
    // A write covers only the image's bytes. The rest of the partition keeps its old contents.
    EXPECT_TRUE(after.devices[1] == kernel + before.devices[1].substr(kernel.size()));
    EXPECT_TRUE(after.devices[3] == lib + before.devices[3].substr(lib.size()));
    for (int i : {0, 2, 4, 5, 6, 7}) EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i;
    EXPECT_EQ(unitsNow(), kUnits);

    EXPECT_NE(readFile(UPDT_LOG_FILE).find("\tCongratulation!! The update has been completed!!\n"), std::string::npos);
    // The hda1.tgz archive is moved to the volume as ZoltUpgrade.tar.gz. The package's copy and
    // the backup directory are both gone afterwards.
    EXPECT_EQ(readFile("/volume1/ZoltUpgrade.tar.gz"), "archive");
    EXPECT_FALSE(fileExists(package + "/hda1.tgz"));
    EXPECT_FALSE(fileExists(package + "/b@ckup"));
}

TEST_F(MsysUpdate, ShortPartitionRepartitionsAndRewritesEveryPartition)
{
    // rd.gz needs one unit more; AllLib.tgz, with no image, has the most room and gives it.
    const std::string kernel = pattern(1000000, 3), ramdisk = pattern(256 * U + 1, 4);
    putImage("zImage", kernel);
    putImage("rd.bin", ramdisk);
    const FlashSnapshot before = takeSnapshot();
    ProgressAtWrites writes;
    const LogWatch &watch = writes.watch;
    char phase = '?';
    ASSERT_EQ(UPDTMSysUpdate(&phase), 0);
    EXPECT_TRUE(watch.contains("UPDTMSysDoPatch(") && watch.contains("): NEED RE-PARTITION!!"));
    // One unit moves from AllLib.tgz (588 to 587) to rd.gz (256 to 257). The total stays at 967.
    EXPECT_EQ(unitsNow(), (std::vector<uint32_t>{16, 96, 257, 587, 1, 8, 1, 1}));
    // After a repartition all eight partitions are written, in table order. Progress before write
    // i is 60 + 5 * i, from 60 up to 95.
    EXPECT_EQ(writes.values, (std::vector<std::string>{"P:60", "P:65", "P:70", "P:75", "P:80", "P:85", "P:90", "P:95"}));
    EXPECT_TRUE(watch.contains("write [/volume1/upd@te/b@ckup/mtd_RedBoot Config] to [/dev/mtd6] (16384 bytes)"));
    // Backups are written at the new size: 587 * 16384 = 9617408 bytes for AllLib.tgz, and one
    // unit (16384 bytes) for RedBoot Config.
    EXPECT_TRUE(watch.contains("write [/volume1/upd@te/b@ckup/mtd_AllLib.tgz] to [/dev/mtd3] (9617408 bytes)"));

    const FlashSnapshot after = takeSnapshot();
    auto blank = [](size_t n) { return std::string(n, '\xff'); };
    // A rewritten partition is erased first. The image is followed by 0xff up to the partition's
    // end.
    EXPECT_TRUE(after.devices[1] == kernel + blank(96 * U - kernel.size()));
    EXPECT_TRUE(after.devices[2] == ramdisk + blank(257 * U - ramdisk.size()));
    // Partitions without an image come back from their backups, AllLib.tgz within its
    // smaller size (its data ends long before).
    EXPECT_TRUE(after.devices[3] == before.devices[3].substr(0, 587 * U));
    for (int i : {0, 4, 5, 6, 7}) EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i;
}

TEST_F(MsysUpdate, FailedConfigurationRestoresTheOldTableAndEveryPartition)
{
    putImage("zImage", pattern(1000000, 5));
    putImage("rd.bin", pattern(256 * U + 1, 6));
    putImage("hda1.tgz", "archive");
    const FlashSnapshot before = takeSnapshot();
    breakConfiguration();
    LogCapture log;
    char phase = '?';
    // 17 marks a failed configuration migration. That comes after the flash was written, so the
    // roll-back restores the old table and then every partition from the backup.
    EXPECT_EQ(UPDTMSysUpdate(&phase), 17);
    EXPECT_EQ(phase, 'C');
    EXPECT_TRUE(log.contains("UPDTMSysRollBack(") &&
                log.contains("): write [/volume1/upd@te/b@ckup/mtd_FIS Directory] to [/dev/mtd7]"));
    EXPECT_TRUE(log.contains("UPDTMSysUpdate(") && log.contains("): Turn on the reinstall library flag...!!"));
    EXPECT_EQ(unitsNow(), kUnits);
    const FlashSnapshot after = takeSnapshot();
    EXPECT_TRUE(after.devices == before.devices);
    EXPECT_EQ(progressNow(), "P:100");  // 65 + 5 * 7: the last partition written back
    // The archive still goes to the volume, and the backup is removed.
    EXPECT_EQ(readFile("/volume1/ZoltUpgrade.tar.gz"), "archive");
    EXPECT_FALSE(fileExists(package + "/b@ckup"));
}

TEST_F(MsysUpdate, FailedWriteRollsBackWithoutARepartition)
{
    putImage("zImage", pattern(1000000, 7));
    putImage("rd.bin", pattern(100000, 8));
    const FlashSnapshot before = takeSnapshot();
    // Three failures cover every attempt of the rd.gz write. No repartition is involved, since
    // 100000 bytes fits in rd.gz. The update accepts a null phase pointer.
    ASSERT_EQ(armFault("fail-write mtd2 3"), 0);  // every attempt of the write
    LogCapture log;
    EXPECT_EQ(UPDTMSysUpdate(nullptr), 20);
    EXPECT_TRUE(log.contains("): fail to patch new binaries!!"));
    EXPECT_EQ(unitsNow(), kUnits);
    EXPECT_TRUE(takeSnapshot().devices == before.devices);
}

// A roll-back that cannot prove a partition restored keeps the backup and its record,
// ends with 14 and says where the old firmware is; the other partitions are back.
TEST_F(MsysUpdate, UnprovenRollBackKeepsTheBackupAndSaysWhere)
{
    putImage("zImage", pattern(1000000, 7));
    putImage("rd.bin", pattern(100000, 8));
    const FlashSnapshot before = takeSnapshot();
    // With six failures the roll-back's write of rd.gz fails as well. That partition cannot be
    // proven restored, so the backup stays and the update ends with 14.
    ASSERT_EQ(armFault("fail-write mtd2 6"), 0);  // three attempts of the write, three of the roll-back
    LogCapture log;
    EXPECT_EQ(UPDTMSysUpdate(nullptr), 14);
    EXPECT_TRUE(log.contains("UPDTMSysUpdate: UPDTRollBack() fail"));
    const std::string where = "the old firmware is kept in /volume1/upd@te/b@ckup";
    EXPECT_NE(readFile("/tmp/update.message").find(where), std::string::npos);
    EXPECT_NE(readFile("/var/log/zoltupdate.log").find(where), std::string::npos);
    EXPECT_TRUE(fileExists(package + "/b@ckup/mtd_rd.gz"));
    EXPECT_TRUE(fileExists(package + "/b@ckup.run"));
    const FlashSnapshot after = takeSnapshot();
    // Only rd.gz (/dev/mtd2) is left out of the comparison, because its roll-back write failed.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i;
}

TEST_F(MsysUpdate, RefusedRepartitionRollsBackToTheOldTable)
{
    putImage("zImage", pattern(1000000, 11));
    putImage("rd.bin", pattern(256 * U + 1, 12));
    const FlashSnapshot before = takeSnapshot();
    // The next request on /dev/mtd0 once the repartition is decided: the format.
    LogWatch log([](const std::string &m) {
        if (m.find("NEED RE-PARTITION!!") != std::string::npos) {
            EXPECT_EQ(armFault("fail-ioctl mtd0 1"), 0);
        }
    });
    // A failed format (errno 5) becomes a resize failure. The update returns 20 and the table and
    // flash are as before.
    EXPECT_EQ(UPDTMSysUpdate(nullptr), 20);
    EXPECT_TRUE(log.contains("UPDTMSysFormat(") && log.contains("): failed to format, errno = 5"));
    EXPECT_TRUE(log.contains("UPDTMSysDoPatch(") && log.contains("): fail to resize"));
    EXPECT_EQ(unitsNow(), kUnits);
    EXPECT_TRUE(takeSnapshot().devices == before.devices);
}

TEST_F(MsysUpdate, GroupUpdateRepartitionNeedsEveryImage)
{
    // In a group update a repartition needs every image in the package. RedBoot.msys is missing,
    // so the update fails with 20 before anything is written, and no roll-back is logged.
    ctx.gfGroupUpdate = 1;
    putImage("rd.bin", pattern(256 * U + 1, 9));
    const FlashSnapshot before = takeSnapshot();
    LogCapture log;
    EXPECT_EQ(UPDTMSysUpdate(nullptr), 20);
    EXPECT_TRUE(log.contains("): failed to update. [/volume1/upd@te/RedBoot.msys] does not exist"));
    EXPECT_FALSE(log.contains("UPDTMSysRollBack"));
    EXPECT_TRUE(takeSnapshot().devices == before.devices);
    EXPECT_EQ(unitsNow(), kUnits);
}

TEST_F(MsysUpdate, JuniorLayoutIsRefusedBeforeTheFlashIsTouched)
{
    // Layout 1 has six partitions, which a single-device flash cannot take. The update is refused
    // with 19 and the flash is not touched.
    UPDTSelectLayout(1);
    putImage("zImage", pattern(1000, 10));
    const FlashSnapshot before = takeSnapshot();
    LogCapture log;
    EXPECT_EQ(UPDTMSysUpdate(nullptr), 19);
    EXPECT_TRUE(log.contains("a single-device flash needs the standard layout of 8 partitions"));
    EXPECT_TRUE(takeSnapshot().devices == before.devices);
}
