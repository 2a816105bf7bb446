// A flash stage in the simulated appliance: the package directory, the boot loader's
// directory as the driver reads it, images, and snapshots of the whole chip and of every
// device to prove what changed and what did not.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/mtd.h>

#include "run_context.h"
#include "test_support.h"

namespace zolt::test {

// True on a single-device flash (its own partition table instead of a FIS directory).
bool isMsysFlash();

// The whole content of a device.
std::string readWholeDevice(const std::string &dev);

// Every device's content (mtd0.. while they exist) and the whole chip's bytes.
struct FlashSnapshot {
    std::vector<std::string> devices;
    std::string chip;
};
// On a NOR flash the chip is read through mtd0 moved over it for the moment; mtd0 is then
// put back where the boot loader's directory says "RedBoot" lies.
FlashSnapshot takeSnapshot();

// Bytes with a pattern of their own for each seed.
std::string pattern(size_t n, unsigned seed);

// Collects every logged message and hands each to watch from inside the call that logs
// it: a test can look at the progress file at that moment, or arm a fault between two
// partitions.
class LogWatch {
public:
    explicit LogWatch(std::function<void(const std::string &)> watch = nullptr);
    ~LogWatch();
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;
    const std::vector<std::string> &messages() const { return messages_; }
    bool contains(const std::string &text) const;
    size_t count(const std::string &text) const;

private:
    std::function<void(const std::string &)> watch_;
    std::vector<std::string> messages_;
};

// The progress file's letter and value ("P:70").
std::string progressNow();

class FlashStageTest : public ::testing::Test {
protected:
    // A fresh run for each test.
    updt::RunContext ctx;
    const updt::RunScope runScope{ctx};

    void SetUp() override;

    // Writes a package file.
    void putImage(const std::string &file, const std::string &content);
    const ZOLTFISENTRY *directory() const { return dir_.data(); }
    int entries() const { return static_cast<int>(dir_.size()); }
    // The boot loader's directory as it is on flash now.
    std::vector<ZOLTFISENTRY> readDirectory() const;
    const ZOLTFISENTRY *entryNamed(const std::vector<ZOLTFISENTRY> &dir, const std::string &name) const;

    std::string package;
    std::vector<ZOLTFISENTRY> dir_;
};

}  // namespace zolt::test
