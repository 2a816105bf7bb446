// The patch plan from the standard appliance's directory (128 KiB erase blocks) and the
// package's images.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "flash_stage_fixture.h"
#include "patch_plan.h"
#include "run_context.h"

using namespace zolt::test;

namespace {

constexpr uint32_t E = 0x20000;

class PatchPlan : public FlashStageTest {};

}  // namespace

TEST(PartitionTable, LookupsIgnoreCaseAndNameTheUnknown)
{
    updt::RunContext ctx;
    const updt::RunScope runScope{ctx};
    UPDTSelectLayout(0);
    EXPECT_STREQ(ctx.gszDevMtdPartition, "/dev/mtd7");
    EXPECT_STREQ(SzUPDTGetDeviceByName("fis directory"), "/dev/mtd7");
    EXPECT_STREQ(SzUPDTGetDeviceByName("ZOLTCFG"), "/dev/mtd5");
    LogCapture log;
    EXPECT_EQ(SzUPDTGetDeviceByName("rd"), nullptr);
    EXPECT_TRUE(log.contains("SzUPDTGetDeviceByName("));
    EXPECT_TRUE(log.contains("): unknown partition name [rd]"));
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);

    UPDTSelectLayout(1);
    EXPECT_STREQ(ctx.gszDevMtdPartition, "/dev/mtd5");
    EXPECT_EQ(ctx.gnPartition, 6);
    EXPECT_STREQ(SzUPDTGetDeviceByName("FIS Directory"), "/dev/mtd5");
    EXPECT_EQ(SzUPDTGetDeviceByName("AllLib.tgz"), nullptr);
    EXPECT_TRUE(log.contains("This is junior, gszDevMtdPartition=[/dev/mtd5]"));

    for (const char *name : {"zoltcfg", "VENDOR", "RedBoot Config", "fis directory"}) EXPECT_EQ(UPDTIsFixedPartition(name), 1) << name;
    for (const char *name : {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "", "FIS"}) EXPECT_EQ(UPDTIsFixedPartition(name), 0) << name;
}

TEST_F(PatchPlan, RowsFromImagesAndFromTheDirectory)
{
    putImage("RedBoot.msys", std::string(E, 'r'));     // exactly one block
    putImage("zImage", std::string(E + 1, 'z'));       // one byte more: two blocks
    putImage("rd.bin", std::string(3 * E, 'd'));
    LogCapture log;
    EXPECT_EQ(GetIdxByName("FIS DIRECTORY", directory(), entries()), 7);
    ASSERT_EQ(UPDTInitPatchInfo(directory(), entries()), 0);
    EXPECT_EQ(ctx.gEraseBlockSize, E);
    EXPECT_TRUE(log.contains("flashsize = 0x007C0000, eraseblock = 0x00020000"));

    struct Expect {
        uint32_t start, size, datalen;
        int32_t balance;
        uint32_t fneedupdate;
    } expect[] = {
        {0x50000000, 0x40000, E, 1, 1},       {0x50040000, 0x180000, E + 1, 10, 1},
        {0x501c0000, 0x300000, 3 * E, 21, 1}, {0x504c0000, 0x2c0000, 0x27a31c, 2, 0},  // from the directory
        {0x50780000, E, 0x1000, 0, 0},        {0x507a0000, E, 0x8000, 0, 0},
        {0x507c0000, E, 0x1000, 0, 0},        {0x507e0000, E, 0x800, 0, 0},
    };
    for (int i = 0; i < 8; ++i) {
        const PATCHINFO &row = ctx.gPatchInfo[i];
        EXPECT_EQ(row.start, expect[i].start) << row.part;
        EXPECT_EQ(row.size, expect[i].size) << row.part;
        EXPECT_EQ(row.datalen, expect[i].datalen) << row.part;
        EXPECT_EQ(row.balance, expect[i].balance) << row.part;
        EXPECT_EQ(row.fneedupdate, expect[i].fneedupdate) << row.part;
        EXPECT_EQ(row.nmoved, 0) << row.part;
    }
    EXPECT_TRUE(log.contains("UPDTInitPatchInfo("));
    EXPECT_TRUE(log.contains("): file [AllLib.tgz] not included in the patch package "));
    EXPECT_TRUE(log.contains("PATCHINFO: part[zImage] file[zImage] start = [0x50040000] size[0x1572864] "
                             "datalen=[0x00020001] nblock[2] balance[10] fneedupdate[1]"));
}

TEST_F(PatchPlan, TotalBeyondTheFlashIsRefused)
{
    // The directory's data lengths take 58 of the 62 blocks from zImage to the directory's
    // end; a zImage of 14 blocks (4 more than now) fills them exactly, one of 15 does not.
    // (rd.gz and AllLib.tgz then give a block each and move: the package carries them, as
    // long as they are now.)
    putImage("rd.bin", std::string(0x2b6e51, 'r'));
    putImage("AllLib.tgz", std::string(0x27a31c, 'a'));
    putImage("zImage", std::string(14 * E, 'z'));
    ASSERT_EQ(UPDTInitPatchInfo(directory(), entries()), 0);
    putImage("zImage", std::string(14 * E + 1, 'z'));
    LogCapture log;
    EXPECT_EQ(UPDTInitPatchInfo(directory(), entries()), -1);
    EXPECT_TRUE(log.contains("): the binary size exceeds flash size limit(total = 63)"));
}

TEST_F(PatchPlan, RefusesWhatItCannotPlan)
{
    LogCapture log;
    EXPECT_EQ(UPDTInitPatchInfo(nullptr, 8), -1);
    EXPECT_EQ(UPDTInitPatchInfo(directory(), 0), -1);
    EXPECT_TRUE(log.contains("UPDTInitPatchInfo(") && log.contains("): parameter error "));

    // A partition of the layout that the directory does not list.
    std::vector<ZOLTFISENTRY> renamed(directory(), directory() + entries());
    strcpy(renamed[2].name, "rd.img");
    EXPECT_EQ(UPDTInitPatchInfo(renamed.data(), entries()), -1);
    EXPECT_TRUE(log.contains("): get idx of partition 2 [rd.gz] fail"));

    // No "zImage" below the directory: no flash span.
    std::vector<ZOLTFISENTRY> noSpan(directory(), directory() + entries());
    noSpan[7].size = 0;
    EXPECT_EQ(UPDTInitPatchInfo(noSpan.data(), entries()), -1);
    EXPECT_TRUE(log.contains("): flashsize == 0"));
}
