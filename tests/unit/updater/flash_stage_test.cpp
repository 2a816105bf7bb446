// Backup, write, verify and roll-back on the standard appliance's emulated NOR flash
// (8 MiB, 128 KiB erase blocks, directory on /dev/mtd7).
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/remove_tree.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "flash_device.h"
#include "flash_stage_fixture.h"
#include "flash_write.h"
#include "patch_plan.h"
#include "progress.h"
#include "run_context.h"

using namespace zolt::test;

namespace {

constexpr uint32_t E = 0x20000;

class FlashStage : public FlashStageTest {
protected:
    // Plans and saves the flash with the images put so far.
    void planAndBackUp()
    {
        ASSERT_EQ(UPDTInitPatchInfo(directory(), entries()), 0);
        ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    }
    void expectDirectoryEntry(const std::string &name, uint32_t base, uint32_t size, uint32_t datalen)
    {
        const auto now = readDirectory();
        const ZOLTFISENTRY *e = entryNamed(now, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(ZOLTBE32(e->flash_base), base) << name;
        EXPECT_EQ(ZOLTBE32(e->size), size) << name;
        EXPECT_EQ(ZOLTBE32(e->data_length), datalen) << name;
    }
    void expectRestored(const FlashSnapshot &before)
    {
        const FlashSnapshot after = takeSnapshot();
        ASSERT_EQ(after.devices.size(), before.devices.size());
        for (size_t i = 0; i < before.devices.size(); ++i)
            EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i << " differs";
        EXPECT_TRUE(after.chip == before.chip) << "the chip differs";
    }
};

std::string padded(const std::string &image, size_t size) { return image + std::string(size - image.size(), '\xff'); }

}  // namespace

TEST_F(FlashStage, BackupSavesEveryPartitionWithProgress)
{
    const FlashSnapshot before = takeSnapshot();
    std::vector<std::string> progress;
    LogWatch watch([&](const std::string &m) {
        if (m.find("): save [") != std::string::npos) progress.push_back(progressNow());
    });
    UPDTUpdateProgress('P', 20);
    ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    EXPECT_EQ(progress, (std::vector<std::string>{"P:20", "P:30", "P:35", "P:40", "P:45", "P:50", "P:55", "P:60"}));
    EXPECT_EQ(progressNow(), "P:65");
    EXPECT_TRUE(watch.contains("new backup directory [/volume1/upd@te/b@ckup]"));
    EXPECT_TRUE(watch.contains("UPDTBackupOldPartition(") &&
                watch.contains("): save [/dev/mtd6] to [/volume1/upd@te/b@ckup/mtd_RedBoot Config]"));
    for (int i = 0; i < entries(); ++i)
        EXPECT_TRUE(readFile(package + "/b@ckup/mtd_" + directory()[i].name) == before.devices[i]) << directory()[i].name;
    // Stale files from an earlier run do not survive a new backup; a link among them, or in
    // the backup directory's place, goes itself: what it points to is left alone.
    writeFile(package + "/b@ckup/stale", "x");
    mkdir("/volume1/kept", 0755);
    writeFile("/volume1/kept/file", "keep");
    ASSERT_EQ(symlink("/volume1/kept", (package + "/b@ckup/link").c_str()), 0);
    ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    EXPECT_FALSE(fileExists(package + "/b@ckup/stale"));
    EXPECT_FALSE(fileExists(package + "/b@ckup/link"));
    ASSERT_TRUE(zolt::removeTree(package + "/b@ckup"));
    ASSERT_EQ(symlink("/volume1/kept", (package + "/b@ckup").c_str()), 0);
    ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    struct stat st {};
    ASSERT_EQ(lstat((package + "/b@ckup").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(readFile("/volume1/kept/file"), "keep");
    EXPECT_FALSE(fileExists("/volume1/kept/mtd_RedBoot Config"));
}

TEST_F(FlashStage, BackupRefusesAnEntryTheLayoutDoesNotKnow)
{
    std::vector<ZOLTFISENTRY> dir(directory(), directory() + entries());
    strcpy(dir[3].name, "extra");
    LogCapture log;
    EXPECT_EQ(UPDTBackupOldPartition(dir.data(), entries()), -1);
    EXPECT_TRUE(log.contains("UPDTBackupOldPartition(") && log.contains("): fail to get device path"));
    EXPECT_EQ(UPDTBackupOldPartition(nullptr, 8), -1);
    EXPECT_EQ(UPDTBackupOldPartition(directory(), 0), -1);
}

TEST_F(FlashStage, WritesPlannedPartitionsComparesThemAndUpdatesTheDirectory)
{
    const std::string kernel = pattern(1000000, 1), ramdisk = pattern(3000000, 2);
    putImage("zImage", kernel);
    putImage("rd.bin", ramdisk);
    planAndBackUp();
    const FlashSnapshot before = takeSnapshot();
    const auto dirBefore = readDirectory();

    std::string progressAtSecond;
    LogWatch watch([&](const std::string &m) {
        if (m.find("Try to Erase MTD Partition(/dev/mtd2), [0/3]...") != std::string::npos) progressAtSecond = progressNow();
    });
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_EQ(progressAtSecond, "P:70");  // 60 + 40 * 2000000 / 8000000
    EXPECT_EQ(progressNow(), "P:100");
    EXPECT_EQ(ctx.gcbPlanned, 8000000u);
    EXPECT_TRUE(watch.contains("updater.c:") && watch.contains("(UPDTDoPatch) Try to Verify MTD Partition(/dev/mtd1), [0/3]..."));
    EXPECT_TRUE(watch.contains("UPDTDoPatch: skip updating [AllLib.tgz]"));
    EXPECT_TRUE(watch.contains("UPDTDoPatch: Finish updating [rd.gz]"));

    const FlashSnapshot after = takeSnapshot();
    EXPECT_TRUE(after.devices[1] == padded(kernel, 0x180000));
    EXPECT_TRUE(after.devices[2] == padded(ramdisk, 0x300000));
    for (int i : {0, 3, 4, 5, 6}) EXPECT_TRUE(after.devices[i] == before.devices[i]) << "/dev/mtd" << i;
    expectDirectoryEntry("zImage", 0x50040000, 0x180000, 1000000);
    expectDirectoryEntry("rd.gz", 0x501c0000, 0x300000, 3000000);
    const auto dirAfter = readDirectory();
    for (const char *name : {"RedBoot", "AllLib.tgz", "vendor", "zoltcfg", "RedBoot Config", "FIS Directory"})
        EXPECT_EQ(memcmp(entryNamed(dirAfter, name), entryNamed(dirBefore, name), sizeof(ZOLTFISENTRY)), 0) << name;

    // The roll-back puts back the two written partitions and their entries.
    ASSERT_EQ(UPDTRollBack(directory(), entries()), 0);
    expectRestored(before);
}

// The write touches only what changes: each block whose contents differ is erased (unless
// erased already) and programmed, nothing else, and the partition reads back as a whole
// erase and write would leave it.
TEST_F(FlashStage, OnlyBlocksThatChangeAreErasedAndProgrammed)
{
    constexpr size_t kBlock = 0x20000;
    std::string kernel = pattern(1000000, 1);
    putImage("zImage", kernel);
    planAndBackUp();
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    std::string expected = readWholeDevice("/dev/mtd1");
    ASSERT_EQ(expected.substr(0, kernel.size()), kernel);
    EXPECT_EQ(expected.find_first_not_of('\xff', kernel.size()), std::string::npos);

    ASSERT_EQ(resetChipCounts(), 0);
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_EQ(chipCounts("chip").blocksErased, 0u);
    EXPECT_EQ(chipCounts("chip").bytesProgrammed, 0u);

    kernel[3 * kBlock + 5] = static_cast<char>(kernel[3 * kBlock + 5] ^ 0x5A);
    putImage("zImage", kernel);
    ASSERT_EQ(resetChipCounts(), 0);
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_EQ(chipCounts("chip").blocksErased, 1u);
    EXPECT_EQ(chipCounts("mtd1").blocksErased, 1u);
    EXPECT_EQ(chipCounts("chip").bytesProgrammed, kBlock);
    expected[3 * kBlock + 5] = kernel[3 * kBlock + 5];
    EXPECT_EQ(readWholeDevice("/dev/mtd1"), expected);
}

// Right after the backup, the write judges the blocks that the image covers whole from the
// backup files: the device is read for the blocks after the image and for the compare of
// the written image, once. Nothing written later reaches the partition, so the closing
// check does not read it again. A backup file that cannot be read (here cut short once the
// write has begun) is not used for the blocks it no longer holds: the device is read.
TEST_F(FlashStage, WriteAfterTheBackupReadsTheDeviceOnlyToCompare)
{
    constexpr uint64_t kBlock = 0x20000;
    const std::string kernel = pattern(1000000, 1);  // 7 whole blocks and part of an 8th of 12
    putImage("zImage", kernel);
    struct Case {
        const char *what;
        uint64_t cutTo;       // bytes left in the backup file once the write has begun
        uint64_t blocksRead;  // blocks read from the device to judge them
    } cases[] = {{"whole backup", 0x180000, 5}, {"backup cut short", 3 * kBlock + kBlock / 2, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(writeDevice("/dev/mtd1", 0, std::string(0x180000, 'o')), 0);
        planAndBackUp();
        ASSERT_EQ(resetChipCounts(), 0);
        LogWatch watch([&](const std::string &m) {
            if (m.find("Try to Erase MTD Partition(/dev/mtd1), [0/3]") != std::string::npos) {
                EXPECT_EQ(truncate((package + "/b@ckup/mtd_zImage").c_str(), static_cast<off_t>(c.cutTo)), 0);
            }
        });
        ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
        EXPECT_FALSE(watch.contains("[1/3]"));
        EXPECT_EQ(chipCounts("mtd1").bytesRead, c.blocksRead * kBlock + kernel.size());
        EXPECT_TRUE(readWholeDevice("/dev/mtd1") == padded(kernel, 0x180000));
    }
}

// The write first looks at the start of each block and reads the rest only while the image
// and the flash agree there. A change past those first bytes is still found, and a block
// whose first bytes are erased but whose rest holds data is still erased before it is
// written.
TEST_F(FlashStage, BlockIsJudgedWholeWhenItsFirstBytesAgree)
{
    constexpr size_t kBlock = 0x20000;
    std::string kernel = pattern(1000000, 1);
    kernel.replace(2 * kBlock, 0x1000, std::string(0x1000, '\xff'));  // block 2 begins erased
    putImage("zImage", kernel);
    planAndBackUp();
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    struct Case {
        const char *what;
        size_t at;  // the byte that changes
    } cases[] = {{"a change deep in a block", 3 * kBlock + 0x10000}, {"old data after erased first bytes", 2 * kBlock + 7}};
    for (const Case &c : cases) {
        for (bool fromBackup : {true, false}) {  // judged from a fresh backup, or from the device
            SCOPED_TRACE(std::string(c.what) + (fromBackup ? ", from the backup" : ", from the device"));
            kernel[c.at] = static_cast<char>(kernel[c.at] ^ 0x5A);
            putImage("zImage", kernel);
            if (fromBackup) planAndBackUp();
            ASSERT_EQ(resetChipCounts(), 0);
            LogCapture log;
            ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
            EXPECT_FALSE(log.contains("[1/3]"));
            EXPECT_EQ(chipCounts("chip").blocksErased, 1u);
            EXPECT_EQ(chipCounts("chip").bytesProgrammed, kBlock);
            EXPECT_EQ(readWholeDevice("/dev/mtd1"), padded(kernel, 0x180000));
        }
    }
}

// The directory is read back in one request, after each row's write (to tell whether its
// entry must be rewritten) and, when an entry was rewritten, once more for the closing
// check of every row; a read that no write has followed serves that check.
TEST_F(FlashStage, DirectoryIsReadBackOnceAfterEachChange)
{
    constexpr uint64_t kEntries = 8, kEntry = 256;
    putImage("zImage", pattern(1000000, 1));
    planAndBackUp();
    struct Case {
        const char *what;
        uint64_t reads, requests;  // on /dev/mtd7; a rewrite is one request
    } cases[] = {{"entry rewritten", 2, 3}, {"entry already right", 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(resetChipCounts(), 0);
        ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
        EXPECT_EQ(chipCounts("mtd7").bytesRead, c.reads * (kEntries + 1) * kEntry);
        EXPECT_EQ(chipCounts("mtd7").requests, c.requests);
        expectDirectoryEntry("zImage", 0x50040000, 0x180000, 1000000);
    }
}

// Told a wrong number of entries, the read-back still finds every entry and the end mark.
TEST_F(FlashStage, DirectoryReadBackFindsEveryEntryWhateverItExpects)
{
    const updt::FisEntry last(directory(), entries() - 1);
    for (int expected : {0, 3, entries(), entries() + 4}) {
        SCOPED_TRACE(expected);
        updt::DirectoryReadBack directory(expected);
        ASSERT_TRUE(directory.read("test"));
        EXPECT_TRUE(directory.holds("test", last.name(), last.flashBase(), last.size(), last.dataLength()));
        EXPECT_FALSE(directory.holds("test", "no such entry", 0, 0, 0, true));
        ASSERT_TRUE(directory.read("test"));  // as many as the last read found
        EXPECT_TRUE(directory.holds("test", last.name(), last.flashBase(), last.size(), last.dataLength()));
    }
}

// A backup that does not hold what the flash holds costs an attempt, never a wrong block:
// the compare after the write reads every image byte from the device.
TEST_F(FlashStage, BackupThatDiffersFromTheFlashCannotLeaveAWrongBlock)
{
    constexpr size_t kBlock = 0x20000;
    const std::string old = readWholeDevice("/dev/mtd1");
    std::string kernel = old;
    for (size_t block : {2, 3, 5}) kernel[block * kBlock + 9] = static_cast<char>(kernel[block * kBlock + 9] ^ 0x66);
    putImage("zImage", kernel);
    planAndBackUp();
    // The backup now claims that block 2 holds the new image already and block 3 is erased.
    std::string lie = readFile(package + "/b@ckup/mtd_zImage");
    lie.replace(2 * kBlock, kBlock, kernel, 2 * kBlock, kBlock);
    lie.replace(3 * kBlock, kBlock, std::string(kBlock, '\xff'));
    writeFile(package + "/b@ckup/mtd_zImage", lie);
    LogCapture log;
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_TRUE(log.contains("Try to Erase MTD Partition(/dev/mtd1), [1/3]..."));
    EXPECT_TRUE(readWholeDevice("/dev/mtd1") == kernel);
}

// The roll-back, too, erases and writes back only the blocks that differ from the backup.
TEST_F(FlashStage, RollBackRewritesOnlyTheBlocksThatDifferFromTheBackup)
{
    constexpr size_t kBlock = 0x20000;
    std::string kernel = readWholeDevice("/dev/mtd1");
    for (size_t block : {1, 4}) kernel[block * kBlock + 7] = static_cast<char>(kernel[block * kBlock + 7] ^ 0x3C);
    putImage("zImage", kernel);
    planAndBackUp();
    const FlashSnapshot before = takeSnapshot();
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    ASSERT_EQ(readWholeDevice("/dev/mtd1"), kernel);

    ASSERT_EQ(resetChipCounts(), 0);
    ASSERT_EQ(UPDTRollBack(directory(), entries()), 0);
    EXPECT_EQ(chipCounts("mtd1").blocksErased, 2u);
    EXPECT_EQ(chipCounts("mtd1").bytesProgrammed, 2 * kBlock);
    expectRestored(before);
}

TEST_F(FlashStage, GrownImageMovesItsNeighbourAndRollBackRestoresTheWholeChip)
{
    // zImage needs 13 of its 12 blocks; rd.gz (2 spare, before AllLib.tgz's 2) gives one.
    const std::string kernel = pattern(12 * E + 5, 3), ramdisk = pattern(20 * E, 4);
    putImage("zImage", kernel);
    putImage("rd.bin", ramdisk);
    planAndBackUp();
    const FlashSnapshot before = takeSnapshot();
    LogCapture log;
    ASSERT_EQ(UPDTDoPatch(directory(), entries()), 0);
    EXPECT_TRUE(log.contains("UPDTDoPatch(") && log.contains("): NEED RESIZE THE PARTITION"));
    expectDirectoryEntry("zImage", 0x50040000, 13 * E, 12 * E + 5);
    expectDirectoryEntry("rd.gz", 0x501c0000 + E, 23 * E, 20 * E);
    EXPECT_TRUE(readWholeDevice("/dev/mtd1") == padded(kernel, 13 * E));
    EXPECT_TRUE(readWholeDevice("/dev/mtd2") == padded(ramdisk, 23 * E));
    EXPECT_TRUE(readWholeDevice("/dev/mtd3") == before.devices[3]);

    ASSERT_EQ(UPDTRollBack(directory(), entries()), 0);
    expectRestored(before);
    expectDirectoryEntry("zImage", 0x50040000, 0x180000, 0x12d8f4);
}

// What the write stage could not do is refused by the plan, before anything is saved or
// erased.
TEST_F(FlashStage, PlanRefusesImagesTheWriteCannotUse)
{
    struct Case {
        const char *what;
        std::function<void()> prepare;
        const char *message;
    } cases[] = {
        // zImage grows, so rd.gz must move and be rewritten, but the package lacks it.
        {"moved partition without image", [&] { putImage("zImage", pattern(12 * E + 5, 5)); },
         "): partition [rd.gz] must move but the package has no [rd.bin]"},
        {"empty image", [&] { putImage("rd.bin", ""); }, "): image [/volume1/upd@te/rd.bin] is empty"},
        {"fifo", [&] { mkfifo((package + "/rd.bin").c_str(), 0644); }, "): image [/volume1/upd@te/rd.bin] is not a regular file"},
        {"directory", [&] { mkdir((package + "/rd.bin").c_str(), 0755); }, "): image [/volume1/upd@te/rd.bin] is not a regular file"},
        {"link out of the package", [&] { symlink("/etc/zoltinfo.conf", (package + "/rd.bin").c_str()); },
         "): image [/volume1/upd@te/rd.bin] leads out of the package"},
        // A fixed partition takes blocks but keeps its size: its image can never fit.
        {"grown fixed partition",
         [&] {
             for (const char *f : {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz"}) putImage(f, pattern(E, 10));
             putImage("vendor", pattern(E + 1, 9));
         },
         "): image [vendor] (131073 bytes) does not fit [vendor]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *f : {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz", "vendor"}) {
            unlink((package + "/" + f).c_str());
            rmdir((package + "/" + f).c_str());
        }
        c.prepare();
        LogCapture log;
        EXPECT_EQ(UPDTInitPatchInfo(directory(), entries()), -1);
        EXPECT_TRUE(log.contains(c.message));
    }
    // A link that stays inside the package is an image like any other.
    for (const char *f : {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz", "vendor"}) unlink((package + "/" + f).c_str());
    putImage("ramdisk", pattern(900000, 3));
    ASSERT_EQ(symlink("ramdisk", (package + "/rd.bin").c_str()), 0);
    EXPECT_EQ(UPDTInitPatchInfo(directory(), entries()), 0);
}

// A directory whose entries overlap (an interrupted update left it so) or run past the
// flash is refused before a plan is built on it.
TEST_F(FlashStage, PlanRefusesAnUnsoundDirectory)
{
    putImage("zImage", pattern(900000, 6));
    std::vector<ZOLTFISENTRY> dir(directory(), directory() + entries());
    dir[1].size = ZOLTBE32(13 * E);  // zImage grown by one block over rd.gz
    LogCapture log;
    EXPECT_EQ(UPDTInitPatchInfo(dir.data(), entries()), -1);
    EXPECT_TRUE(log.contains("): directory entries [zImage] and [rd.gz] overlap"));
    dir = std::vector<ZOLTFISENTRY>(directory(), directory() + entries());
    dir[4].flash_base = ZOLTBE32(0x50800000);  // vendor above the directory, the top of the flash
    EXPECT_EQ(UPDTInitPatchInfo(dir.data(), entries()), -1);
    EXPECT_TRUE(log.contains("): directory entry [vendor] runs past the flash"));
}

// Every failure of the write stage, on the first planned partition (zImage, /dev/mtd1)
// and on a later one (rd.gz, /dev/mtd2, armed once zImage is done), leaves the flash as
// it was after the roll-back.
TEST_F(FlashStage, EveryWriteFailureIsUndoneByTheRollBack)
{
    struct Case {
        const char *what;
        std::string fault;
        bool later;
        bool retried;  // three erase, write and compare cycles
        const char *message;
    } cases[] = {
        {"erase", "fail-erase mtd1 3", false, true, "UPDTDoPatch: ZOLTMTDErasePartition() fail"},
        {"erase", "fail-erase mtd2 3", true, true, "UPDTDoPatch: ZOLTMTDErasePartition() fail"},
        {"write", "fail-write mtd1 3", false, true, "(UPDTCopyFile) write file [/dev/mtd1] error"},
        {"write", "fail-write mtd2 3", true, true, "(UPDTCopyFile) write file [/dev/mtd2] error"},
        // Every read of the device comes back damaged (the fault is cleared before the
        // roll-back): each compare stops at its first chunk and the three attempts fail.
        {"read-back", "corrupt-read mtd1 0", false, true, "(UPDTVerifyFile) compare file [/volume1/upd@te/zImage] vs [/dev/mtd1] error at offset 0x0"},
        {"read-back", "corrupt-read mtd2 0", true, true, "(UPDTVerifyFile) compare file [/volume1/upd@te/rd.bin] vs [/dev/mtd2] error at offset 0x0"},
        {"geometry", "fail-ioctl mtd1 1", false, false, "UPDTDoPatch: ZOLTMTDModifyPartitionSize() fail"},
        {"geometry", "fail-ioctl mtd2 1", true, false, "UPDTDoPatch: ZOLTMTDModifyPartitionSize() fail"},
        {"directory entry", "fail-ioctl mtd7 1", false, false, "UPDTDoPatch: ZOLTMTDModifyFISEntry() fail"},
        {"directory entry", "fail-ioctl mtd7 1", true, false, "UPDTDoPatch: ZOLTMTDModifyFISEntry() fail"},
    };
    putImage("zImage", pattern(900000, 6));
    putImage("rd.bin", pattern(2000000, 7));
    planAndBackUp();
    const FlashSnapshot before = takeSnapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.later ? " on the later partition" : " on the first partition"));
        if (!c.later) {
            ASSERT_EQ(armFault(c.fault), 0);
        }
        bool armed = false;
        LogWatch watch([&](const std::string &m) {
            if (c.later && !armed && m.find("UPDTDoPatch: Finish updating [zImage]") != std::string::npos) {
                armed = true;
                EXPECT_EQ(armFault(c.fault), 0);
            }
        });
        EXPECT_EQ(UPDTDoPatch(directory(), entries()), -1);
        EXPECT_TRUE(watch.contains(c.message));
        EXPECT_EQ(watch.count("UPDTDoPatch: Finish updating [zImage]"), c.later ? 1u : 0u);
        const std::string dev = c.later ? "/dev/mtd2" : "/dev/mtd1";
        if (c.retried) {
            for (int attempt = 0; attempt < 3; ++attempt)
                EXPECT_TRUE(watch.contains("Try to Erase MTD Partition(" + dev + "), [" + std::to_string(attempt) + "/3]..."));
            EXPECT_TRUE(watch.contains("(UPDTDoPatch) Try to Update [" + dev + "] 3 counts failed ..."));
        }
        EXPECT_FALSE(watch.contains("[3/3]"));
        ASSERT_EQ(armFault("clear"), 0);
        EXPECT_EQ(UPDTRollBack(directory(), entries()), 0);
        expectRestored(before);
    }
}

// A copy that does not read back as its partition is made again; one that never does
// fails the backup (the flash is not touched then).
TEST_F(FlashStage, BackupIsProvenAgainstEachPartition)
{
    const FlashSnapshot before = takeSnapshot();
    ASSERT_EQ(armFault("corrupt-read mtd1 1"), 0);  // the first read of zImage's copy
    LogCapture log;
    ASSERT_EQ(UPDTBackupOldPartition(directory(), entries()), 0);
    EXPECT_TRUE(log.contains("compare file [/volume1/upd@te/b@ckup/mtd_zImage] vs [/dev/mtd1] error at offset 0x0"));
    for (int i = 0; i < entries(); ++i)
        EXPECT_TRUE(readFile(package + "/b@ckup/mtd_" + directory()[i].name) == before.devices[i]) << directory()[i].name;
    ASSERT_EQ(armFault("corrupt-read mtd1"), 0);  // every read: no copy can be proven
    EXPECT_EQ(UPDTBackupOldPartition(directory(), entries()), -1);
    EXPECT_TRUE(log.contains("): cannot make a proven copy of [/dev/mtd1] in 3 attempts"));
}

// The roll-back retries each partition as the write does and proves it against its
// backup; a partition it cannot prove fails the roll-back, and the others are restored
// all the same (a later roll-back then finishes the job).
TEST_F(FlashStage, RollBackRetriesProvesAndFailsWhenItCannotProve)
{
    putImage("zImage", pattern(12 * E + 5, 3));  // grown: rd.gz moves by a block
    putImage("rd.bin", pattern(20 * E, 4));
    planAndBackUp();
    const FlashSnapshot before = takeSnapshot();
    struct Case {
        const char *fault;
        int result;
    } cases[] = {
        {"fail-write mtd2 4", 0},   // the write's three attempts and the roll-back's first
        {"fail-ioctl mtd2 2", 0},   // the write's geometry request and the roll-back's first
        {"fail-erase mtd2 6", -1},  // three attempts of each
        {"corrupt-read mtd2", -1},  // nothing read from rd.gz matches, ever
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(armFault(c.fault), 0);
        EXPECT_EQ(UPDTDoPatch(directory(), entries()), -1);
        LogCapture log;
        EXPECT_EQ(UPDTRollBack(directory(), entries()), c.result);
        ASSERT_EQ(armFault("clear"), 0);
        if (c.result == 0) {
            expectRestored(before);
            continue;
        }
        EXPECT_TRUE(log.contains("(UPDTRollBack) Try to Restore [/dev/mtd2] 3 counts failed ..."));
        EXPECT_TRUE(log.contains("UPDTRollBack: Finish recoverying [zImage]"));
        EXPECT_TRUE(readWholeDevice("/dev/mtd1") == before.devices[1]);
        ASSERT_EQ(UPDTRollBack(directory(), entries()), 0);
        expectRestored(before);
    }
}
