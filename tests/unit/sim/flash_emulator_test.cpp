// The simulated appliance's flash emulator itself, through the real device requests: NOR
// programming, erase and lock rules, windows, the faults of its control file, and md0.
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <mtd/mtd-user.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <string>

#include <gtest/gtest.h>
#include <zolt/mtd.h>

#include "flash_device.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Erase-block size of the emulated chip. mtd4 is exactly one such block, so kBlock is also mtd4's
// end offset, as EndsOfThePartition checks.
constexpr uint32_t kBlock = 0x20000;
const std::string kMtd = "/dev/mtd4";  // one block: "vendor"

// Sends MEMERASE with a byte start and length and returns what requestDevice gives back: 0 or the
// errno value the tests compare against, never -1.
int erase(const std::string &dev, uint32_t start, uint32_t length)
{
    erase_info_user e{start, length};
    return requestDevice(dev, MEMERASE, &e);
}

// Lock requests take the same erase_info_user range as an erase, so one helper serves both MEMLOCK
// and MEMUNLOCK through cmd.
int lock(const std::string &dev, unsigned long cmd, uint32_t start, uint32_t length)
{
    erase_info_user e{start, length};
    return requestDevice(dev, cmd, &e);
}

}  // namespace

TEST(FlashEmulator, NorWritesOnlyClearBits)
{
    ASSERT_EQ(erase(kMtd, 0, kBlock), 0);
    EXPECT_EQ(readDevice(kMtd, 0, 4), "\xFF\xFF\xFF\xFF");
    ASSERT_EQ(writeDevice(kMtd, 0, "\xF0\x0F\xAA"), 0);
    ASSERT_EQ(writeDevice(kMtd, 0, "\x0F\xFF\x55"), 0);  // ones over zeros stay zeros
    // Programming can only clear bits. 0xF0 then 0x0F gives 0x00, 0xAA then 0x55 gives 0x00, 0x0F
    // stays 0x0F under 0xFF, and the unwritten fourth byte keeps its erased 0xFF. Only the erase
    // below brings the whole block back to 0xFF.
    EXPECT_EQ(readDevice(kMtd, 0, 4), std::string("\x00\x0F\x00\xFF", 4));
    ASSERT_EQ(erase(kMtd, 0, kBlock), 0);
    EXPECT_EQ(readDevice(kMtd, 0, kBlock), std::string(kBlock, '\xFF'));
}

TEST(FlashEmulator, EraseTakesWholeBlocksInsideThePartition)
{
    // An erase must start and end on block boundaries and have a nonzero length. Since the
    // three-block range from kBlock to 3*kBlock is accepted while ranges past the end are refused,
    // mtd3 spans at least three blocks.
    EXPECT_EQ(erase("/dev/mtd3", 0, kBlock / 2), EINVAL);
    EXPECT_EQ(erase("/dev/mtd3", kBlock / 2, kBlock), EINVAL);
    EXPECT_EQ(erase("/dev/mtd3", 0, 0), EINVAL);
    EXPECT_EQ(erase(kMtd, 0, 2 * kBlock), EINVAL);  // past its end
    EXPECT_EQ(erase("/dev/mtd3", kBlock, 2 * kBlock), 0);
}

TEST(FlashEmulator, EndsOfThePartition)
{
    // A read that crosses the end returns only the bytes up to it (2 of 10), and a read at the end
    // returns nothing rather than failing. Writes differ: ENOSPC at the end, EIO when they
    // straddle it.
    EXPECT_EQ(readDevice(kMtd, kBlock - 2, 10).size(), 2u);
    EXPECT_EQ(readDevice(kMtd, kBlock, 10), "");
    EXPECT_EQ(writeDevice(kMtd, kBlock, "x"), ENOSPC);
    EXPECT_EQ(writeDevice(kMtd, kBlock - 1, "xy"), EIO);  // a short write: one byte fits
}

TEST(FlashEmulator, LockedBlocksRefuseEraseAndWrite)
{
    const std::string dev = "/dev/mtd3";
    ASSERT_EQ(erase(dev, 0, 2 * kBlock), 0);
    ASSERT_EQ(lock(dev, MEMLOCK, kBlock, kBlock), 0);
    EXPECT_EQ(writeDevice(dev, kBlock, "x"), EROFS);
    EXPECT_EQ(writeDevice(dev, kBlock - 1, "xy"), EROFS);  // touches the locked block
    EXPECT_EQ(writeDevice(dev, 0, "x"), 0);
    // One locked block anywhere in the range is enough to refuse the whole erase with EROFS.
    EXPECT_EQ(erase(dev, 0, 2 * kBlock), EROFS);
    EXPECT_EQ(readDevice(dev, 0, 1), "x");  // a refused erase erased nothing
    // Lock ranges keep the erase alignment rule, so a start offset of 1 is refused.
    EXPECT_EQ(lock(dev, MEMLOCK, 1, kBlock), EINVAL);
    ASSERT_EQ(lock(dev, MEMUNLOCK, 0, 2 * kBlock), 0);
    EXPECT_EQ(erase(dev, 0, 2 * kBlock), 0);
}

TEST(FlashEmulator, WindowsAreViewsOfOneChip)
{
    // mtd6 moved onto mtd5's block: both now show and change the same bytes.
    ZOLTMTDGEOMETRY g{ZOLTBE32(0x507a0000), ZOLTBE32(kBlock)};
    ASSERT_EQ(requestDevice("/dev/mtd6", ZOLT_MTD_SET_GEOMETRY, &g), 0);
    ASSERT_EQ(erase("/dev/mtd6", 0, kBlock), 0);
    ASSERT_EQ(writeDevice("/dev/mtd6", 10, "shared"), 0);
    // A write made through mtd6 reads back through mtd5, so the two devices share the same storage
    // after the move.
    EXPECT_EQ(readDevice("/dev/mtd5", 10, 6), "shared");
    // A window that leaves the chip or its blocks is refused and the old one kept.
    for (uint32_t base : {0x50800000u, 0x4fff0000u, 0x507f0000u}) {
        ZOLTMTDGEOMETRY bad{ZOLTBE32(base), ZOLTBE32(2 * kBlock)};
        // Each candidate window is two blocks long, and all three must be refused.
        EXPECT_EQ(requestDevice("/dev/mtd6", ZOLT_MTD_SET_GEOMETRY, &bad), EINVAL) << std::hex << base;
    }
    // The refused requests left the earlier window in place, so mtd6 still reads the shared bytes.
    EXPECT_EQ(readDevice("/dev/mtd6", 10, 6), "shared");
    // The single-device requests do not exist on a NOR chip.
    uint32_t units = 967;
    // ENOTTY here, unlike the EINVAL of a malformed argument, marks the request as unknown to a
    // NOR device.
    EXPECT_EQ(requestDevice("/dev/mtd0", ZOLT_MTD_READ_TABLE, &units), ENOTTY);
}

TEST(FlashEmulator, DirectoryEntryRequestOnlyOnTheDirectory)
{
    ZOLTFISUPDATE u{};
    std::strcpy(u.szName, "zImage");
    // Only mtd7 takes the directory-entry update. On mtd1 the request is recognised but refused
    // with EINVAL, not ENOTTY.
    EXPECT_EQ(requestDevice("/dev/mtd1", ZOLT_MTD_SET_FIS_ENTRY, &u), EINVAL);
    EXPECT_EQ(requestDevice("/dev/mtd7", ZOLT_MTD_SET_FIS_ENTRY, &u), 0);
}

TEST(FlashEmulatorFaults, CountedFailuresThenNormalService)
{
    ASSERT_EQ(armFault("fail-erase mtd4 2\nfail-write any 1 28"), 0);
    // Each control line is a fault kind, a device name or "any", a count and an optional errno.
    // Read back, a missing errno shows as 5, EIO, while 28 is ENOSPC.
    EXPECT_EQ(readDevice(kFlashControl, 0, 200), "fail-erase mtd4 2 5\nfail-write any 1 28\n");
    EXPECT_EQ(erase(kMtd, 0, kBlock), EIO);
    EXPECT_EQ(erase("/dev/mtd5", 0, kBlock), 0);  // another device is not affected
    EXPECT_EQ(erase(kMtd, 0, kBlock), EIO);
    // The count is spent only by matching calls: mtd4's two failures go to the first and third
    // erases, so this fourth erase succeeds.
    EXPECT_EQ(erase(kMtd, 0, kBlock), 0);
    EXPECT_EQ(writeDevice("/dev/mtd6", 0, "x"), ENOSPC);
    // "fail-write any" was taken by the mtd6 write just before, so this write to mtd4 goes
    // through.
    EXPECT_EQ(writeDevice(kMtd, 0, "x"), 0);
    // Spent entries are dropped, so the control file reads back empty.
    EXPECT_EQ(readDevice(kFlashControl, 0, 200), "");

    ASSERT_EQ(armFault("fail-ioctl mtd4 1 16"), 0);
    mtd_info_user info;
    // The errno 16 armed above is EBUSY, and the single count lets the next call pass.
    EXPECT_EQ(requestDevice(kMtd, MEMGETINFO, &info), EBUSY);
    EXPECT_EQ(requestDevice(kMtd, MEMGETINFO, &info), 0);

    for (const char *bad : {"fail-erase mtd4", "melt mtd4 1", "fail-write mtd4 x", "power-cut", "fail-write mtd4 1 0"})
        EXPECT_EQ(armFault(bad), EINVAL) << bad;
    // A "clear" after an armed line, in the same write, removes it again, so the erase below
    // succeeds.
    ASSERT_EQ(armFault("fail-erase mtd4 1\nclear"), 0);
    EXPECT_EQ(erase(kMtd, 0, kBlock), 0);
}

TEST(FlashEmulatorFaults, CorruptReadsDifferFromWhatWasWritten)
{
    ASSERT_EQ(erase(kMtd, 0, kBlock), 0);
    ASSERT_EQ(writeDevice(kMtd, 0, "abc"), 0);
    ASSERT_EQ(armFault("corrupt-read mtd4 1"), 0);
    // The first byte's lowest bit is flipped: 'a' (0x61) reads as '`' (0x60). A count of 1 affects
    // a single read.
    EXPECT_EQ(readDevice(kMtd, 0, 3), "`bc");
    EXPECT_EQ(readDevice(kMtd, 0, 3), "abc");
    ASSERT_EQ(armFault("corrupt-read mtd4"), 0);  // every read from now on
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readDevice(kMtd, 0, 3), "`bc");
}

TEST(FlashEmulatorFaults, PowerCutLandsExactlyTheBytesAllowed)
{
    ASSERT_EQ(erase(kMtd, 0, kBlock), 0);
    ASSERT_EQ(armFault("power-cut 5"), 0);
    // These four bytes use four of the five-byte budget.
    EXPECT_EQ(writeDevice(kMtd, 0, "0123"), 0);
    EXPECT_EQ(writeDevice(kMtd, 4, "4567"), EIO);  // one byte lands, then the chip is dead
    // Once dead, the control file says so, and the device refuses opens both through requests and
    // through a plain open.
    EXPECT_EQ(readDevice(kFlashControl, 0, 100), "dead\n");
    mtd_info_user info;
    EXPECT_EQ(requestDevice(kMtd, MEMGETINFO, &info), EIO);  // open refused
    EXPECT_EQ(open(kMtd.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EIO);
}

// An erase spends the budget as the chip does, block by block: one cut short fails and
// kills the chip.
TEST(FlashEmulatorFaults, EraseSpendsThePowerBudget)
{
    ASSERT_EQ(armFault("power-cut 10"), 0);
    // A 10-byte budget is far short of one block, so the first block erase exhausts it.
    EXPECT_EQ(erase(kMtd, 0, kBlock), EIO);
    EXPECT_EQ(readDevice(kFlashControl, 0, 100), "dead\n");
}

TEST(FlashEmulatorRaid, ArrayInfoAndSizeOfARunningArray)
{
    mdu_array_info_t info{};
    ASSERT_EQ(requestDevice("/dev/md0", GET_ARRAY_INFO, &info), 0);
    // md0 answers as a two-disk RAID1 with both disks active. Its size is counted in KiB, which is
    // why BLKGETSIZE64 reports 2490176 times 1024 bytes.
    EXPECT_EQ(info.level, 1);
    EXPECT_EQ(info.raid_disks, 2);
    EXPECT_EQ(info.size, 2490176);
    EXPECT_EQ(info.active_disks, 2);
    uint64_t bytes = 0;
    ASSERT_EQ(requestDevice("/dev/md0", BLKGETSIZE64, &bytes), 0);
    EXPECT_EQ(bytes, 2490176ull * 1024);
    EXPECT_EQ(readFile("/sys/block/md0/md/dev-sdb2/state"), "in_sync\n");
    ASSERT_EQ(armFault("fail-ioctl md0 1 6"), 0);
    // Faults reach md0 as well: the errno 6 armed above is ENXIO.
    EXPECT_EQ(requestDevice("/dev/md0", GET_ARRAY_INFO, &info), ENXIO);
}

TEST(KernelShim, ProcFixturesStandInForTheirPaths)
{
    // A fixture path answers fopen, open and stat alike. Other /proc paths fall through to the
    // real filesystem, and unknown ones stay missing.
    EXPECT_EQ(readFile("/proc/sys/kernel/zolt_hw_version"), "DS207\n");  // fopen, through the fixture
    int fd = open("/proc/sys/kernel/zolt_hw_version", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    EXPECT_EQ(stat("/proc/sys/kernel/zolt_hw_version", &st), 0);
    EXPECT_NE(readFile("/proc/self/status").find("Name:"), std::string::npos);  // the real /proc otherwise
    EXPECT_EQ(access("/proc/sys/kernel/nonesuch", F_OK), -1);
}

TEST(KernelShim, AnsweredCallsAreLogged)
{
    const std::string log = makeTempDir() + "/calls";
    // Calls are logged only while ZOLT_SIM_CALL_LOG is set, so the log holds exactly the three
    // calls made before it is unset.
    setenv("ZOLT_SIM_CALL_LOG", log.c_str(), 1);
    EXPECT_EQ(ZOLTKernelDriverBuffer(1), 0);
    setenv("ZOLT_SIM_DRIVER_BUFFER_RELEASE_ERRNO", "5", 1);
    EXPECT_EQ(ZOLTKernelDriverBuffer(0), -1);
    EXPECT_EQ(ZOLTMTDIsMSys(), 0);
    unsetenv("ZOLT_SIM_CALL_LOG");
    unsetenv("ZOLT_SIM_DRIVER_BUFFER_RELEASE_ERRNO");
    // Each line holds the call number, its argument, the return value and the errno. The buffer
    // call 405 returns 0 with errno 0, then -1 with the configured errno 5. Call 401, which takes
    // no argument, logs no errno.
    EXPECT_EQ(readFile(log), "405 1 -> 0 0\n405 0 -> -1 5\n401 -> 0\n");
}
