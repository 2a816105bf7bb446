// Moving erase blocks between partitions when an image outgrows its partition.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "patch_plan.h"
#include "run_context.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

constexpr uint32_t E = 0x10000;

struct Row {
    uint32_t start, size;  // in erase blocks
    int32_t balance;
    uint32_t fneedupdate;
};

// The standard table with the given rows (in erase blocks), as the plan leaves it.
std::vector<PATCHINFO> table(const std::vector<Row> &rows)
{
    std::vector<PATCHINFO> t(gPatchInfoStandard, gPatchInfoStandard + UPDT_STANDARD_PARTITIONS);
    for (size_t i = 0; i < rows.size(); ++i) {
        t[i].start = 0xff800000u + rows[i].start * E;
        t[i].size = rows[i].size * E;
        t[i].balance = rows[i].balance;
        t[i].fneedupdate = rows[i].fneedupdate;
    }
    return t;
}

// A flash of RedBoot 4, zImage 16, rd.gz 40, AllLib.tgz 50, vendor 1, zoltcfg 2,
// RedBoot Config 1, FIS Directory 1 blocks, with the given balances and images.
std::vector<PATCHINFO> standard(std::vector<int32_t> balance, std::vector<uint32_t> update)
{
    const uint32_t size[] = {4, 16, 40, 50, 1, 2, 1, 1};
    std::vector<Row> rows;
    uint32_t start = 0;
    for (size_t i = 0; i < 8; ++i) {
        rows.push_back({start, size[i], balance[i], update[i]});
        start += size[i];
    }
    return table(rows);
}

class PartitionResize : public ::testing::Test {
protected:
    updt::RunContext ctx;
    const updt::RunScope runScope{ctx};
    void SetUp() override { ctx.gEraseBlockSize = E; }
};

}  // namespace

TEST_F(PartitionResize, ShortZImageTakesFromTheRoomiestAndPushesRdGz)
{
    // zImage short by one; rd.gz has 3 spare, RedBoot 1, AllLib.tgz 2.
    auto t = standard({1, -1, 3, 2, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0});
    auto before = t;
    ASSERT_EQ(UPDTIsResizeNeeded(t.data(), 8), 1);
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), 0);
    EXPECT_EQ(UPDTIsResizeNeeded(t.data(), 8), 0);
    std::vector<int32_t> moved, balance;
    for (auto &r : t) moved.push_back(r.nmoved), balance.push_back(r.balance);
    EXPECT_EQ(moved, (std::vector<int32_t>{0, 1, -1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(balance, (std::vector<int32_t>{1, 0, 2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(t[1].start, before[1].start);
    EXPECT_EQ(t[1].size, before[1].size + E);
    EXPECT_EQ(t[2].start, before[2].start + E);
    EXPECT_EQ(t[2].size, before[2].size - E);
    EXPECT_EQ(t[3].start, before[3].start);  // AllLib.tgz keeps its place
    EXPECT_EQ(t[3].size, before[3].size);
    std::vector<uint32_t> update;
    for (auto &r : t) update.push_back(r.fneedupdate);
    EXPECT_EQ(update, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(PartitionResize, OnlyRedBootHasRoomSoEveryMovableShifts)
{
    auto t = standard({3, -2, 0, 0, 5, 4, 1, 1}, {0, 1, 0, 0, 0, 0, 0, 0});
    auto before = t;
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), 0);
    EXPECT_EQ(t[0].nmoved, -2);
    EXPECT_EQ(t[0].size, before[0].size - 2 * E);
    EXPECT_EQ(t[0].start, before[0].start);
    // zImage moves down into RedBoot's two blocks and grows by them, so it ends where it
    // did; rd.gz and AllLib.tgz stay and are not rewritten.
    EXPECT_EQ(t[1].start, before[1].start - 2 * E);
    EXPECT_EQ(t[1].size, before[1].size + 2 * E);
    EXPECT_EQ(t[1].start + t[1].size, before[2].start);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t[i].fneedupdate, 1u) << i;
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(t[i].start, before[i].start) << i;
        EXPECT_EQ(t[i].fneedupdate, 0u) << i;
    }
    for (int i = 4; i < 8; ++i) {
        EXPECT_EQ(t[i].start, before[i].start) << i;
        EXPECT_EQ(t[i].fneedupdate, 0u) << i;
    }
}

TEST_F(PartitionResize, NoDonorFails)
{
    // Only the short row and the fixed partitions have room.
    LogCapture log;
    auto t = standard({0, -1, 0, 0, 9, 9, 9, 9}, {0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), -1);
    EXPECT_TRUE(log.contains("ErrUPDTAdjustPartitionSize("));
    EXPECT_TRUE(log.contains("): negative balance"));
    // Short by more than the donors hold together.
    t = standard({1, -3, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), -1);
}

TEST_F(PartitionResize, GrownFixedPartitionTakesBlocksButKeepsItsPlace)
{
    auto t = standard({0, 0, 2, 0, 0, -1, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0});
    auto before = t;
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), 0);
    EXPECT_EQ(t[5].nmoved, 1);
    EXPECT_EQ(t[5].balance, 0);
    EXPECT_EQ(t[5].size, before[5].size);  // still too small for its image
    EXPECT_EQ(t[5].start, before[5].start);
    EXPECT_EQ(t[2].size, before[2].size - E);
    EXPECT_EQ(t[2].fneedupdate, 1u);
    // The block is gone from rd.gz, and AllLib.tgz moves down into it.
    EXPECT_EQ(t[3].start, before[3].start - E);
    EXPECT_EQ(t[3].fneedupdate, 1u);
}

TEST_F(PartitionResize, TiesKeepTheEarlierDonorAndNothingShortChangesNothing)
{
    auto t = standard({2, 2, 2, -1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0});
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 8), 0);
    EXPECT_EQ(t[0].nmoved, -1);
    EXPECT_EQ(t[1].nmoved, 0);
    EXPECT_EQ(t[2].nmoved, 0);

    auto calm = standard({1, 0, 3, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0});
    auto before = calm;
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(calm.data(), 8), 0);
    EXPECT_EQ(memcmp(calm.data(), before.data(), sizeof(PATCHINFO) * 8), 0);
}

TEST_F(PartitionResize, JuniorShiftThatWouldOverlapANeighbourIsRefusedUnchanged)
{
    // The junior flash: zImage lies at the bottom, below vendor, RedBoot and rd.gz at the
    // top; table order is not flash order, so the table-order shift would make zImage grow
    // over vendor, or rd.gz move onto RedBoot's last block.
    const struct {
        uint32_t start, size;
    } junior[] = {{0xfff00000, 0x40000}, {0xffe00000, 0xd0000}, {0xfff40000, 0xb0000},
                  {0xffed0000, 0x10000}, {0xffee0000, 0x10000}, {0xffff0000, 0x10000}};
    ctx.gEraseBlockSize = 0x10000;
    struct Case {
        std::vector<int32_t> balance;
        const char *message;
    } cases[] = {
        {{0, -1, 3, 0, 0, 0}, "partition [zImage] would overlap [vendor] after the resize"},
        {{0, 3, -1, 0, 0, 0}, "partition [RedBoot] would overlap [rd.gz] after the resize"},
    };
    for (const Case &c : cases) {
        std::vector<PATCHINFO> t(gPatchInfoJunior, gPatchInfoJunior + UPDT_JUNIOR_PARTITIONS);
        for (size_t i = 0; i < t.size(); ++i) {
            t[i].start = junior[i].start;
            t[i].size = junior[i].size;
            t[i].balance = c.balance[i];
        }
        auto before = t;
        LogCapture log;
        EXPECT_EQ(ErrUPDTAdjustPartitionSize(t.data(), 6), -1) << c.message;
        EXPECT_TRUE(log.contains(c.message)) << (log.messages().empty() ? "" : log.messages().back());
        EXPECT_EQ(memcmp(t.data(), before.data(), sizeof(PATCHINFO) * 6), 0) << c.message;
    }
}
