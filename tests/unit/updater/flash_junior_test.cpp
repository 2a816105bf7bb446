// The flash stage on the junior appliance: six partitions, 64 KiB erase blocks, the
// boot loader's directory on /dev/mtd5, zImage at the bottom of the flash.
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash_device.h"
#include "flash_stage_fixture.h"
#include "flash_write.h"
#include "patch_plan.h"
#include "progress.h"
#include "run_context.h"

using namespace zolt::test;

namespace {

// Uses FlashStageTest unchanged; its SetUp chooses the six-partition layout when the profile's
// MTD_COUNT is 6.
class JuniorFlash : public FlashStageTest {};

}  // namespace

TEST_F(JuniorFlash, WritesComparesAndRollsBackTheSixPartitionLayout)
{
    ASSERT_EQ(ctx.gnPartition, 6);
    ASSERT_STREQ(ctx.gszDevMtdPartition, "/dev/mtd5");
    // The kernel is 0xc0000 + 17 bytes, 17 bytes past twelve 64 KiB blocks, and the ramdisk is
    // exactly ten blocks; they fit the 13-block zImage (0xd0000) and 11-block rd.gz (0xb0000)
    // partitions.
    const std::string kernel = pattern(0xc0000 + 17, 1), ramdisk = pattern(0xa0000, 2);
    putImage("zImage", kernel);
    putImage("rd.bin", ramdisk);
    // AllLib.tgz is not part of this layout; the patch must neither write it nor log its name.
    putImage("AllLib.tgz", "not on a junior device");
    const FlashSnapshot before = takeSnapshot();

    ASSERT_EQ(UPDTInitPatchInfo(directory(), entries()), 0);
    EXPECT_EQ(ctx.gEraseBlockSize, 0x10000u);
    ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    EXPECT_EQ(progressNow(), "P:55");  // six entries: 30 .. 55
    LogCapture log;
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_FALSE(log.contains("AllLib.tgz"));

    const FlashSnapshot after = takeSnapshot();
    // Each written partition holds its image followed by 0xff bytes, the erased value, up to the
    // partition's full size.
    EXPECT_TRUE(after.devices[1] == kernel + std::string(0xd0000 - kernel.size(), '\xff'));
    EXPECT_TRUE(after.devices[2] == ramdisk + std::string(0xb0000 - ramdisk.size(), '\xff'));
    for (int i : {0, 3, 4}) EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i;
    const auto dir = readDirectory();
    EXPECT_EQ(ZOLTBE32(entryNamed(dir, "zImage")->data_length), kernel.size());
    EXPECT_EQ(ZOLTBE32(entryNamed(dir, "rd.gz")->data_length), ramdisk.size());
    EXPECT_EQ(ZOLTBE32(entryNamed(dir, "rd.gz")->flash_base), 0xfff40000u);

    // Rolling back restores the chip and every device byte for byte, including the directory on
    // mtd5.
    ASSERT_EQ(UPDTRollBack(directory(), entries()), 0);
    const FlashSnapshot restored = takeSnapshot();
    EXPECT_TRUE(restored.chip == before.chip);
    EXPECT_TRUE(restored.devices == before.devices);
}

TEST_F(JuniorFlash, ShortPartitionWhoseShiftWouldEraseVendorIsRefusedByThePlan)
{
    putImage("zImage", pattern(0xd0000 + 1, 3));  // one block short
    putImage("rd.bin", pattern(8 * 0x10000, 4));   // rd.gz then has three blocks to spare
    const FlashSnapshot before = takeSnapshot();
    LogCapture log;
    // The plan fails before anything is written: the kernel needs one block more than its
    // partition, and growing the partition would overlap vendor, so the chip is unchanged.
    EXPECT_EQ(UPDTInitPatchInfo(directory(), entries()), -1);
    EXPECT_TRUE(log.contains("partition [zImage] would overlap [vendor] after the resize"));
    EXPECT_TRUE(log.contains("UPDTInitPatchInfo(") && log.contains("): the images cannot be laid out on the flash"));
    EXPECT_TRUE(takeSnapshot().chip == before.chip);
}

TEST_F(JuniorFlash, DirectoryRepairWritesTheTemplateAndLocksThePartition)
{
    // Rewrites mtd5 from a fixed template: six entries in the first 1536 bytes (the directory
    // entry's own datalen 0x600), with the rest left erased.
    ASSERT_EQ(RecoverFISDirTable_T40VPlus_V284(), 0);
    const std::string raw = readWholeDevice("/dev/mtd5");
    EXPECT_EQ(raw.substr(1536), std::string(0x10000 - 1536, '\xff'));
    const auto dir = readDirectory();
    ASSERT_EQ(dir.size(), 6u);
    const struct {
        const char *name;
        uint32_t base, size, datalen;
    } expect[] = {{"RedBoot", 0xfff00000, 0x40000, 0x3a448},      {"zImage", 0xffe00000, 0xd0000, 0xc5eda},
                  {"rd.gz", 0xfff40000, 0xb0000, 0xaee2c},        {"vendor", 0xffed0000, 0x10000, 0x10000},
                  {"RedBoot Config", 0xffee0000, 0x10000, 0x10000}, {"FIS Directory", 0xffff0000, 0x10000, 0x600}};
    for (size_t i = 0; i < 6; ++i) {
        // Each expected entry starts zeroed, gets its fields in big-endian form with mem_base
        // equal to flash_base, and is compared byte for byte.
        ZOLTFISENTRY want{};
        strcpy(want.name, expect[i].name);
        want.flash_base = want.mem_base = ZOLTBE32(expect[i].base);
        want.size = ZOLTBE32(expect[i].size);
        want.data_length = ZOLTBE32(expect[i].datalen);
        EXPECT_EQ(memcmp(&dir[i], &want, sizeof want), 0) << expect[i].name;
    }
    // Locked again: an erase is refused until it is unlocked.
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd5"), -1);
    // EROFS shows that the repair locked mtd5 again after writing it.
    EXPECT_EQ(errno, EROFS);
}

TEST_F(JuniorFlash, DirectoryRepairFailureIsReportedAndThePartitionLockedAgain)
{
    const std::string before = readWholeDevice("/dev/mtd5");
    // The armed fault makes the next erase of mtd5 fail: the repair returns -1 and leaves the
    // device unchanged and locked.
    ASSERT_EQ(armFault("fail-erase mtd5 1"), 0);
    LogCapture log;
    EXPECT_EQ(RecoverFISDirTable_T40VPlus_V284(), -1);
    EXPECT_TRUE(log.contains("updater.c:") &&
                log.contains("(RecoverFISDirTable_T40VPlus_V284) ZOLTMTDErasePartition(/dev/mtd5) fail"));
    EXPECT_TRUE(readWholeDevice("/dev/mtd5") == before);
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd5"), -1);
    EXPECT_EQ(errno, EROFS);

    ASSERT_EQ(armFault("fail-write mtd5 1"), 0);
    // codeOf runs the call and yields the code left by the failed write, expected to be 0x0A00.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(RecoverFISDirTable_T40VPlus_V284(), -1); }), 0x0A00);
    EXPECT_TRUE(log.contains("(RecoverFISDirTable_T40VPlus_V284) write(/dev/mtd5) fail"));
}
