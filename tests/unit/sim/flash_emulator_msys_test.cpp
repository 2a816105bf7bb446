// The single-device flash of the simulated appliance (profile msys): the kernel's own
// partition table behind /dev/mtd0 with its format, partition and read-table requests,
// reached as the product reaches them, through the kernel-call shim.
#include <mtd/mtd-user.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include <zolt/mtd.h>

#include "flash_device.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

constexpr uint32_t kUnit = ZOLT_MSYS_UNIT_SIZE;

struct Table {
    uint32_t size[ZOLT_MSYS_PARTS];
    uint32_t dataLength[ZOLT_MSYS_PARTS];
};

Table readTable()
{
    uint32_t pairs[2 * ZOLT_MSYS_PARTS] = {};
    EXPECT_EQ(requestDevice("/dev/mtd0", ZOLT_MTD_READ_TABLE, pairs), 0);
    Table t{};
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) {
        t.size[i] = ZOLTBE32(pairs[2 * i]);
        t.dataLength[i] = ZOLTBE32(pairs[2 * i + 1]);
    }
    return t;
}

// The format request takes its unit count as the argument value itself.
int format(unsigned long units) { return requestDevice("/dev/mtd0", ZOLT_MTD_FORMAT, units); }

int partition(const uint32_t (&units)[ZOLT_MSYS_PARTS])
{
    uint32_t be[ZOLT_MSYS_PARTS];
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) be[i] = ZOLTBE32(units[i]);
    return requestDevice("/dev/mtd0", ZOLT_MTD_PARTITION, be);
}

}  // namespace

TEST(MsysFlash, KernelReportsASingleDevice) { EXPECT_EQ(ZOLTMTDIsMSys(), 1); }

TEST(MsysFlash, TableOfTheProfileWithItsDataLengths)
{
    Table t = readTable();
    uint64_t total = 0;
    for (uint32_t s : t.size) total += s;
    EXPECT_EQ(total, static_cast<uint64_t>(ZOLT_MSYS_UNITS) * kUnit);
    EXPECT_EQ(t.size[1], 0x180000u);
    EXPECT_EQ(t.dataLength[1], 0x12d8f4u);
    mtd_info_user info;
    ASSERT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd1", &info, sizeof info), 0);
    EXPECT_EQ(info.size, 0x180000u);
    EXPECT_EQ(info.erasesize, kUnit);
}

TEST(MsysFlash, FormatAndPartitionLayTheDevicesOut)
{
    ASSERT_EQ(writeDevice("/dev/mtd2", 0, "old"), 0);
    ASSERT_EQ(format(ZOLT_MSYS_UNITS), 0);
    Table t = readTable();
    EXPECT_EQ(t.size[0], ZOLT_MSYS_UNITS * kUnit);
    EXPECT_EQ(t.size[1], 0u);

    const uint32_t units[ZOLT_MSYS_PARTS] = {16, 100, 300, 500, 1, 8, 1, 1};  // 927 of 967
    ASSERT_EQ(partition(units), 0);
    t = readTable();
    for (int i = 0; i < ZOLT_MSYS_PARTS; ++i) {
        EXPECT_EQ(t.size[i], units[i] * kUnit);
        EXPECT_EQ(t.dataLength[i], 0u);
    }
    // Written like a block device: overwrites need no erase; the data length follows.
    EXPECT_EQ(readDevice("/dev/mtd2", 0, 3), "\xFF\xFF\xFF");
    ASSERT_EQ(writeDevice("/dev/mtd2", 0, "new image"), 0);
    ASSERT_EQ(writeDevice("/dev/mtd2", 0, "NEW"), 0);
    EXPECT_EQ(readDevice("/dev/mtd2", 0, 9), "NEW image");
    EXPECT_EQ(readTable().dataLength[2], 9u);
    // mtd3 starts right after mtd2.
    ASSERT_EQ(writeDevice("/dev/mtd3", 0, "three"), 0);
    EXPECT_EQ(readDevice("/dev/mtd2", 300 * kUnit - 1, 1), "\xFF");
}

TEST(MsysFlash, RefusesTablesTheDeviceCannotHold)
{
    EXPECT_EQ(format(ZOLT_MSYS_UNITS + 1), EINVAL);
    EXPECT_EQ(format(0), EINVAL);
    ASSERT_EQ(format(900), 0);
    const uint32_t tooMany[ZOLT_MSYS_PARTS] = {16, 100, 300, 500, 1, 8, 1, 1};  // 927 > 900
    EXPECT_EQ(partition(tooMany), EINVAL);
    ZOLTMTDGEOMETRY g{ZOLTBE32(0), ZOLTBE32(kUnit)};
    EXPECT_EQ(requestDevice("/dev/mtd1", ZOLT_MTD_SET_GEOMETRY, &g), ENOTTY);
}
