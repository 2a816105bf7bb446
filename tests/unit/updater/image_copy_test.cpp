// Streaming an image onto a device and comparing it back, on plain files standing in for
// a partition whose content the test controls byte by byte.
#include <fcntl.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "changed_blocks.h"
#include "common/unique_fd.h"
#include "flash_write.h"
#include "progress.h"
#include "run_context.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

class ImageCopy : public ::testing::Test {
protected:
    updt::RunContext ctx;
    const updt::RunScope runScope{ctx};
    const std::string dir = makeTempDir();
    const std::string image = dir + "/image";
    const std::string device = dir + "/device";

    void SetUp() override
    {
        writeFile(device, std::string(65536, '\xff'));
    }
    std::string progress() const { return readFile(UPDT_PROGRESS_FILE).substr(0, 6); }
    // The stand-in partition opened as the write stage opens a device, once per attempt.
    zolt::UniqueFd openDevice() const { return zolt::UniqueFd(open(device.c_str(), O_RDWR | O_CLOEXEC)); }
};

}  // namespace

TEST_F(ImageCopy, CopiesAndComparesWithProgressFromSixtyToHundred)
{
    const std::string data = pattern(40000, 7);  // two full chunks and a partial one
    writeFile(image, data);
    ctx.gcbPlanned = 2 * data.size();
    ASSERT_EQ(UPDTCopyFile(image.c_str(), device.c_str(), data.size(), UPDT_COPY_BUFFER_SIZE), 0);
    EXPECT_EQ(ctx.gcbDone, data.size());
    EXPECT_EQ(progress(), "P:80: ");
    EXPECT_EQ(readFile(device), data + std::string(65536 - data.size(), '\xff'));
    ASSERT_EQ(UPDTVerifyFile(image.c_str(), device.c_str(), data.size(), UPDT_VERIFY_BUFFER_SIZE), 0);
    EXPECT_EQ(ctx.gcbDone, 2 * data.size());
    EXPECT_EQ(progress(), "P:100:");
}

TEST_F(ImageCopy, DifferenceIsReportedAtTheStartOfItsChunk)
{
    const std::string data = pattern(20000, 3);
    writeFile(image, data);
    std::string flash = data + std::string(65536 - data.size(), '\xff');
    flash[8192 + 100] ^= 1;  // in the second 8 KiB chunk
    writeFile(device, flash);
    LogCapture log;
    EXPECT_EQ(UPDTVerifyFile(image.c_str(), device.c_str(), data.size(), 8192), -1);
    EXPECT_TRUE(log.contains("updater.c:")) << log.messages().at(0);
    EXPECT_TRUE(log.contains("(UPDTVerifyFile) compare file [" + image + "] vs [" + device + "] error at offset 0x2000"));
    // Bytes of the device beyond the image are not compared.
    flash[8192 + 100] ^= 1;
    flash[30000] = 0;
    writeFile(device, flash);
    EXPECT_EQ(UPDTVerifyFile(image.c_str(), device.c_str(), data.size(), 8192), 0);
}

// The write stage moves erase-block sized transfers and still reports as chunks of the
// progress step would: the same progress, and a difference at the start of its step.
TEST_F(ImageCopy, LargeTransfersReportAsTheirStepsWould)
{
    writeFile(device, std::string(300000, '\xff'));
    const std::string data = pattern(290000, 5);  // two transfers and a partial third
    writeFile(image, data);
    ctx.gcbPlanned = 2 * data.size();
    updt::ChangedBlocks blocks;
    blocks.eraseSize = 65536;
    blocks.changed.assign(5, true);
    const zolt::UniqueFd fd = openDevice();
    ASSERT_TRUE(fd);
    ASSERT_EQ(updt::copyChangedBlocks(image.c_str(), {device.c_str(), fd.get()}, data.size(), UPDT_COPY_BUFFER_SIZE, blocks,
                                      updt::Progress::Report),
              0);
    EXPECT_EQ(ctx.gcbDone, data.size());
    EXPECT_EQ(progress(), "P:80: ");
    ASSERT_EQ(updt::verifyWrittenImage(image.c_str(), {device.c_str(), fd.get()}, data.size(), UPDT_VERIFY_BUFFER_SIZE), 0);
    EXPECT_EQ(ctx.gcbDone, 2 * data.size());
    EXPECT_EQ(progress(), "P:100:");

    for (size_t at : {size_t{100}, size_t{131072 + 8192 * 3 + 17}, data.size() - 1}) {
        SCOPED_TRACE(at);
        std::string flash = readFile(device);
        flash[at] ^= 1;
        writeFile(device, flash);
        LogCapture log;
        const zolt::UniqueFd changed = openDevice();
        EXPECT_EQ(updt::verifyWrittenImage(image.c_str(), {device.c_str(), changed.get()}, data.size(), 8192), -1);
        char offset[32];
        snprintf(offset, sizeof offset, "0x%zX", at / 8192 * 8192);
        EXPECT_TRUE(log.contains("compare file [" + image + "] vs [" + device + "] error at offset " + offset));
        flash[at] ^= 1;
        writeFile(device, flash);
    }
}

TEST_F(ImageCopy, ShortSourceIsLoggedButSucceeds)
{
    writeFile(image, pattern(1000, 1));
    LogCapture log;
    EXPECT_EQ(UPDTCopyFile(image.c_str(), device.c_str(), 5000, 16384), 0);
    EXPECT_TRUE(log.contains("(UPDTCopyFile) read file [" + image + "] only 1000 bytes, 5000 bytes needed"));
    EXPECT_EQ(UPDTVerifyFile(image.c_str(), device.c_str(), 5000, 8192), 0);
}

TEST_F(ImageCopy, RefusedArgumentsAndFailures)
{
    writeFile(image, "");
    const std::string big = pattern(70000, 2);
    writeFile(dir + "/big", big);
    LogCapture log;
    // Refused without a message: nothing to copy, no buffer, no path.
    EXPECT_EQ(UPDTCopyFile(image.c_str(), device.c_str(), 0, 16384), -1);
    EXPECT_EQ(UPDTCopyFile(image.c_str(), device.c_str(), 10, 0), -1);
    EXPECT_EQ(UPDTVerifyFile(nullptr, device.c_str(), 10, 8192), -1);
    EXPECT_TRUE(log.messages().empty());
    // Missing image, missing device (never created), device shorter than the image.
    EXPECT_EQ(UPDTCopyFile((dir + "/none").c_str(), device.c_str(), 10, 16384), -1);
    EXPECT_TRUE(log.contains("(UPDTCopyFile) open [" + dir + "/none] error: (2) No such file or directory."));
    EXPECT_EQ(UPDTCopyFile(image.c_str(), (dir + "/nodev").c_str(), 10, 16384), -1);
    EXPECT_FALSE(fileExists(dir + "/nodev"));
    writeFile(device, big.substr(0, 65536));
    EXPECT_EQ(UPDTVerifyFile((dir + "/big").c_str(), device.c_str(), 70000, 8192), -1);
    EXPECT_TRUE(log.contains("(UPDTVerifyFile) read file [" + device + "] error"));
}

TEST_F(ImageCopy, ProgressStaysWithinSixtyToHundred)
{
    const std::string data = pattern(20000, 9);
    writeFile(image, data);
    // Nothing planned: the stage has not advanced.
    ASSERT_EQ(UPDTCopyFile(image.c_str(), device.c_str(), data.size(), 16384), 0);
    EXPECT_EQ(progress(), "P:60: ");
    // More done than planned (an image that grew after the plan) stops at 100.
    ctx.gcbPlanned = 1000;
    ctx.gcbDone = 0;
    ASSERT_EQ(UPDTVerifyFile(image.c_str(), device.c_str(), data.size(), 8192), 0);
    EXPECT_EQ(progress(), "P:100:");
}
