// The flash device functions against the standard appliance's emulated NOR flash:
// eight partitions, 128 KiB erase blocks, the FIS directory on /dev/mtd7.
#include <errno.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/mtd.h>

#include "flash_device.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

const std::string kDir = "/dev/mtd7";
// Directory entries are 256 bytes, so one block holds kBlock / 256 = 512 of them.
constexpr uint32_t kBlock = 0x20000;

// Zeroed entry whose name keeps at least one terminating zero and whose size is one block, stored
// big-endian; being mostly zero, it does not read as an erased entry.
ZOLTFISENTRY validEntry(const char *name)
{
    ZOLTFISENTRY e{};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.size = ZOLTBE32(kBlock);
    return e;
}

// Two calls: a null buffer first gives the count and the bytes needed, then the copy must report
// the same count, or the result is empty.
std::vector<ZOLTFISENTRY> readDirectory()
{
    int bytes = -1;
    int n = ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes);
    if (n <= 0) return {};
    std::vector<ZOLTFISENTRY> entries(static_cast<size_t>(n));
    if (ZOLTMTDGetPartitionInfo(kDir.c_str(), entries.data(), bytes, &bytes) != n) return {};
    return entries;
}

}  // namespace

TEST(MtdDeviceInfo, ReadsGeometryAndRefusesBadArguments)
{
    mtd_info_user info;
    // Filling with 0xAB shows that the fields checked below were written by the call, not left at
    // zero.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), 0);
    // 0x2c0000 is 22 blocks of 0x20000.
    EXPECT_EQ(info.size, 0x2c0000u);
    EXPECT_EQ(info.erasesize, kBlock);
    EXPECT_EQ(info.type, MTD_NORFLASH);

    LogCapture log;
    // codeOf gives the library error code the call set; a size of 31, a null path and a null
    // buffer each give -1 and SLIB_E_PARAM.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", &info, 31), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetDeviceInfo(nullptr, &info, 32), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", nullptr, 32), -1); }), SLIB_E_PARAM);
    EXPECT_TRUE(log.contains("ZOLTMTDGetDeviceInfo("));
    EXPECT_TRUE(log.contains("): parameter error"));

    // The appliance has mtd0 to mtd7 only, so opening mtd9 fails with ENOENT, which appears as
    // errno = 2.
    EXPECT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd9", &info, sizeof info), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(log.contains("): fail to open mtd device, errno = 2"));
}

TEST(MtdErase, ErasesTheWholePartitionAndNothingElse)
{
    // Data at the start and in the last four bytes of the first block must both become 0xFF, while
    // the neighbouring partition's first 64 bytes stay as they were.
    ASSERT_EQ(writeDevice("/dev/mtd4", 0, std::string(100, 'x')), 0);
    ASSERT_EQ(writeDevice("/dev/mtd4", kBlock - 4, "tail"), 0);
    const std::string neighbour = readDevice("/dev/mtd5", 0, 64);
    ASSERT_EQ(ZOLTMTDErasePartition("/dev/mtd4"), 0);
    EXPECT_EQ(readDevice("/dev/mtd4", 0, kBlock), std::string(kBlock, '\xFF'));
    EXPECT_EQ(readDevice("/dev/mtd5", 0, 64), neighbour);
}

TEST(MtdErase, LockedPartitionRefusesUntilUnlocked)
{
    LogCapture log;
    // While locked, erase fails with EROFS (30) and writeDevice reports the same errno.
    ASSERT_EQ(ZOLTMTDLockPartition("/dev/mtd4"), 0);
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd4"), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(log.contains("Could not erase MTD device: /dev/mtd4, errno = 30\n"));
    EXPECT_EQ(writeDevice("/dev/mtd4", 0, "x"), EROFS);

    ASSERT_EQ(ZOLTMTDILock("/dev/mtd4", 2), 0);  // anything but 1 unlocks
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd4"), 0);
    ASSERT_EQ(ZOLTMTDLockPartition("/dev/mtd4"), 0);
    // Lock followed by Unlock shows that Unlock on its own gives writing back.
    ASSERT_EQ(ZOLTMTDUnlockPartition("/dev/mtd4"), 0);
    EXPECT_EQ(writeDevice("/dev/mtd4", 0, "x"), 0);
}

TEST(MtdErase, FailuresNameTheFunctionAndKeepErrno)
{
    // err 0 marks the null-path rows, where errno is not checked; the Lock row expects its failure
    // to be logged under ZOLTMTDILock.
    struct Case {
        const char *device;
        int (*call)(const char *);
        const char *message;
        int err;
    } cases[] = {
        {"/dev/mtd9", ZOLTMTDErasePartition, "ZOLTMTDErasePartition(", ENOENT},
        {"/dev/mtd9", ZOLTMTDLockPartition, "ZOLTMTDILock(", ENOENT},
        {nullptr, ZOLTMTDErasePartition, "): parameter error", 0},
        {nullptr, ZOLTMTDUnlockPartition, "): parameter error", 0},
    };
    for (const Case &c : cases) {
        LogCapture log;
        // Cleared so a value left by an earlier row cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(c.call(c.device), -1);
        if (c.err) {
            EXPECT_EQ(errno, c.err);
            EXPECT_TRUE(log.contains(std::string("): fail to open mtd device /dev/mtd9, errno = ") + std::to_string(c.err)));
        }
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
    // A request the device refuses after it opened: the MEMGETINFO message.
    LogCapture log;
    ASSERT_EQ(armFault("fail-ioctl mtd4 1 5"), 0);
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd4"), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(log.contains("): Could not get MTD device info for /dev/mtd4, errno = 5"));
}

TEST(MtdDirectory, QueryAndCopyGiveTheSameEntries)
{
    int bytes = -1;
    // Count 8 and bytes 8 × 256 = 2048.
    ASSERT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes), 8);
    EXPECT_EQ(bytes, 8 * 256);
    std::vector<ZOLTFISENTRY> entries = readDirectory();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_STREQ(entries[1].name, "zImage");
    EXPECT_EQ(ZOLTBE32(entries[1].flash_base), 0x50040000u);
    EXPECT_EQ(ZOLTBE32(entries[1].size), 0x180000u);
    EXPECT_STREQ(entries[7].name, "FIS Directory");
    // On flash the integers are big-endian whatever the host.
    const std::string raw = readDevice(kDir, 256 + 16, 4);
    EXPECT_EQ(raw, std::string("\x50\x04\x00\x00", 4));
}

TEST(MtdDirectory, EndsAtTheFirstErasedEntry)
{
    // After the erase every byte is 0xFF, so the first entry already ends the directory: count 0,
    // bytes 0.
    ASSERT_EQ(ZOLTMTDErasePartition(kDir.c_str()), 0);
    int bytes = -1;
    EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes), 0);
    EXPECT_EQ(bytes, 0);
}

TEST(MtdDirectory, WithoutItsEndTheShortReadFails)
{
    ASSERT_EQ(ZOLTMTDErasePartition(kDir.c_str()), 0);
    ZOLTFISENTRY e = validEntry("filler");
    std::string block;
    // Fills the whole block with 512 valid entries, leaving no erased entry to stop the scan, so
    // it reads past the block and fails with SLIB_E_READ while errno stays 0.
    for (uint32_t i = 0; i < kBlock / 256; ++i) block.append(reinterpret_cast<const char *>(&e), sizeof e);
    ASSERT_EQ(writeDevice(kDir, 0, block), 0);
    LogCapture log;
    int bytes = -1;
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes), -1); }), SLIB_E_READ);
    EXPECT_TRUE(log.contains("): failed to read from /dev/mtd7(errno = 0)"));
}

TEST(MtdDirectory, BufferOneEntryShortIsRefused)
{
    // Eight entries of room, but the size given only covers seven.
    std::vector<ZOLTFISENTRY> entries(8);
    int bytes = -1;
    LogCapture log;
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), entries.data(), 7 * 256, &bytes), -1); }),
              SLIB_E_BUFSIZE);
    EXPECT_TRUE(log.contains("): not enough memory"));
    // The seven that fit were copied before the eighth was refused.
    EXPECT_STREQ(entries[6].name, "RedBoot Config");

    // Zero or negative sizes with a buffer are parameter errors, as is a null bytes pointer.
    for (int size : {0, -256}) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), entries.data(), size, &bytes), -1); }),
                  SLIB_E_PARAM);
    }
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(ZOLTMTDGetPartitionInfo("/dev/mtd9", nullptr, 0, &bytes), -1);
    EXPECT_TRUE(log.contains("): fail to open mtd device, errno = 2"));
}

TEST(MtdGeometry, MovesThePartitionForItsNextOpen)
{
    // entries[1] places zImage, the partition mtd1, at 0x50040000.
    const std::string zImageStart = readDevice("/dev/mtd1", 0, 64);
    // mtd3 now covers zImage's first two blocks.
    ASSERT_EQ(ZOLTMTDModifyPartitionSize("/dev/mtd3", 0x50040000, 2 * kBlock), 0);
    mtd_info_user info;
    ASSERT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), 0);
    EXPECT_EQ(info.size, 2 * kBlock);
    EXPECT_EQ(readDevice("/dev/mtd3", 0, 64), zImageStart);

    LogCapture log;
    // Each base is refused with EINVAL; 0x50040001, for one, is a byte past a block boundary.
    for (uint32_t base : {0x40000000u, 0x50040001u, 0x507e0000u}) {
        EXPECT_EQ(ZOLTMTDModifyPartitionSize("/dev/mtd3", base, 2 * kBlock), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_TRUE(log.contains("Failed to set the mtd info of /dev/mtd3 by ioctl, errno = 22\n"));
    EXPECT_EQ(ZOLTMTDModifyPartitionSize(nullptr, 0, 0), -1);
    EXPECT_EQ(ZOLTMTDModifyPartitionSize("/dev/mtd9", 0, 0), -1);
    EXPECT_TRUE(log.contains("ZOLTMTDModifyPartitionSize("));
    EXPECT_TRUE(log.contains("): fail to open mtd device /dev/mtd9, errno = 2"));
}

TEST(MtdDirectoryEntry, KernelRewritesTheNamedEntry)
{
    ZOLTFISUPDATE update{};
    std::strcpy(update.szName, "rd.gz");
    // Integers in the update are stored big-endian, like those on flash.
    update.flash_base = ZOLTBE32(0x501e0000);
    update.size = ZOLTBE32(0x2e0000);
    update.data_length = ZOLTBE32(0x123456);
    ASSERT_EQ(ZOLTMTDLockPartition(kDir.c_str()), 0);  // the kernel rewrites it all the same
    ASSERT_EQ(ZOLTMTDModifyFISEntry(kDir.c_str(), &update), 0);
    std::vector<ZOLTFISENTRY> entries = readDirectory();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_STREQ(entries[2].name, "rd.gz");
    EXPECT_EQ(ZOLTBE32(entries[2].flash_base), 0x501e0000u);
    EXPECT_EQ(ZOLTBE32(entries[2].size), 0x2e0000u);
    EXPECT_EQ(ZOLTBE32(entries[2].data_length), 0x123456u);
    EXPECT_EQ(ZOLTBE32(entries[2].mem_base), 0x00800000u);  // the rest of the entry stays
    EXPECT_EQ(ZOLTBE32(entries[1].size), 0x180000u);

    LogCapture log;
    std::strcpy(update.szName, "nonesuch");
    // No entry of that name: the ioctl fails with ENOENT, and the log gives the function name and
    // the device.
    EXPECT_EQ(ZOLTMTDModifyFISEntry(kDir.c_str(), &update), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(log.contains("ZOLTMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 by ioctl, errno = 2\n"));
    std::memset(update.szName, 'x', sizeof update.szName);  // no terminator
    EXPECT_EQ(ZOLTMTDModifyFISEntry(kDir.c_str(), &update), -1);
    EXPECT_EQ(errno, EINVAL);
    // A null update is a parameter error rather than an ioctl failure.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTMTDModifyFISEntry(kDir.c_str(), nullptr), -1); }), SLIB_E_PARAM);
}

TEST(MtdDeadDevice, EveryCallFailsCleanly)
{
    // While the armed fault holds, the open fails with EIO (errno = 5 in the log) for info, erase,
    // directory reads and geometry changes alike.
    ASSERT_EQ(armFault("power-cut 0"), 0);
    LogCapture log;
    mtd_info_user info;
    int bytes = 0;
    EXPECT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(ZOLTMTDErasePartition("/dev/mtd3"), -1);
    EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes), -1);
    EXPECT_EQ(ZOLTMTDModifyPartitionSize("/dev/mtd3", 0x504c0000, kBlock), -1);
    EXPECT_TRUE(log.contains("fail to open mtd device /dev/mtd3, errno = 5"));
}

TEST(MtdDeadDevice, VanishedDevicesFailWithoutWaiting)
{
    // Opens fail at once with ENOTCONN (errno = 107 in the log).
    ASSERT_EQ(armFault("disconnect"), 0);
    LogCapture log;
    mtd_info_user info;
    int bytes = 0;
    EXPECT_EQ(ZOLTMTDGetDeviceInfo("/dev/mtd3", &info, sizeof info), -1);
    EXPECT_EQ(errno, ENOTCONN);
    EXPECT_EQ(ZOLTMTDGetPartitionInfo(kDir.c_str(), nullptr, 0, &bytes), -1);
    EXPECT_EQ(ZOLTMTDUnlockPartition("/dev/mtd3"), -1);
    EXPECT_TRUE(log.contains("fail to open mtd device /dev/mtd3, errno = 107"));
}

TEST(KernelCalls, FlashKindAndDriverBufferFollowTheKernel)
{
    EXPECT_EQ(ZOLTMTDIsMSys(), 0);  // the standard appliance's NOR flash
    struct Case {
        const char *kind;
        int msys;
    } kinds[] = {{"msys", 1}, {"none", 0}, {"nor", 0}};
    for (const Case &c : kinds) {
        // Only the kind "msys" makes ZOLTMTDIsMSys return 1; "none" and "nor" give 0.
        setenv("ZOLT_SIM_FLASH_KIND", c.kind, 1);
        EXPECT_EQ(ZOLTMTDIsMSys(), c.msys) << c.kind;
    }
    uint32_t words[4];
    setenv("ZOLT_SIM_FLASH_KIND", "none", 1);
    EXPECT_EQ(ZOLTKernelFlashKind(words, 4), -1);
    EXPECT_EQ(errno, ENOSYS);
    // Unset so later calls see the appliance's own flash kind again.
    unsetenv("ZOLT_SIM_FLASH_KIND");

    EXPECT_EQ(ZOLTKernelDriverBuffer(1), 0);
    EXPECT_EQ(ZOLTKernelDriverBuffer(0), 0);
    // The variable makes the call fail with that errno: 38 shows as ENOSYS and fails both 1 and 0,
    // while 12 shows as ENOMEM and fails only 1.
    setenv("ZOLT_SIM_DRIVER_BUFFER_ERRNO", "38", 1);
    EXPECT_EQ(ZOLTKernelDriverBuffer(1), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(ZOLTKernelDriverBuffer(0), -1);  // a kernel without the call has no release either
    setenv("ZOLT_SIM_DRIVER_BUFFER_ERRNO", "12", 1);
    EXPECT_EQ(ZOLTKernelDriverBuffer(1), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(ZOLTKernelDriverBuffer(0), 0);
    // Cleared so later tests reach the normal call.
    unsetenv("ZOLT_SIM_DRIVER_BUFFER_ERRNO");
}
