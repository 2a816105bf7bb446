/*
 * Implements the flash test helpers: whole-device reads, snapshots of every device and of the
 * whole chip, repeatable byte patterns, a log hook that collects messages, the progress reading,
 * and the FlashStageTest fixture. SetUp picks the partition layout from the device profile,
 * creates the package directory, stores its path in the run context and, on a NOR flash, keeps the
 * boot loader's directory for the driver calls. takeSnapshot on NOR moves mtd0 across the whole
 * chip and then back over RedBoot, using the current run's directory partition.
 */
#include "flash_stage_fixture.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "common/log.h"
#include "flash_device.h"
#include "patch_table.h"
#include "run_context.h"

namespace zolt::test {

bool isMsysFlash() { return profileText("FLASH_KIND") == "msys"; }

std::string readWholeDevice(const std::string &dev)
{
    mtd_info_user info;
    // The read length comes from the device's own geometry, so the read covers it exactly; a
    // failure throws rather than returning a short snapshot.
    if (ZOLTMTDGetDeviceInfo(dev.c_str(), &info, sizeof info) != 0) throw std::runtime_error("geometry of " + dev);
    return readDevice(dev, 0, info.size);
}

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sets mtd0's window on the flash from a base and size passed in big-endian form; takeSnapshot
// uses it to read the chip and then to put the window back.
void moveWindow(uint32_t base, uint32_t size)
{
    ZOLTMTDGEOMETRY g{ZOLTBE32(base), ZOLTBE32(size)};
    if (requestDevice("/dev/mtd0", ZOLT_MTD_SET_GEOMETRY, &g) != 0) throw std::runtime_error("moving mtd0");
}

}  // namespace

FlashSnapshot takeSnapshot()
{
    FlashSnapshot s;
    // Devices are taken as numbered from 0 without gaps; the first missing node ends the list.
    for (int i = 0; exists("/dev/mtd" + std::to_string(i)); ++i) s.devices.push_back(readWholeDevice("/dev/mtd" + std::to_string(i)));
    if (isMsysFlash()) {
        // A single-device flash: its devices lie one after another from the start.
        for (const std::string &d : s.devices) s.chip += d;
        return s;
    }
    // Widens mtd0 to the whole flash as the profile gives it and reads it; the loop below then
    // moves mtd0 back over RedBoot, and a directory without RedBoot leaves the window spanning the
    // chip.
    moveWindow(static_cast<uint32_t>(profileNumber("FLASH_BASE")), static_cast<uint32_t>(profileNumber("FLASH_SIZE")));
    s.chip = readWholeDevice("/dev/mtd0");
    int bytes = 0;
    std::vector<ZOLTFISENTRY> dir(16);
    // Up to 16 entries are read; n is the count the call returns.
    int n = ZOLTMTDGetPartitionInfo(updt::currentRun().gszDevMtdPartition, dir.data(), static_cast<int>(dir.size() * sizeof dir[0]), &bytes);
    for (int i = 0; i < n; ++i) {
        if (strcmp(dir[i].name, "RedBoot") == 0) moveWindow(ZOLTBE32(dir[i].flash_base), ZOLTBE32(dir[i].size));
    }
    return s;
}

std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The seed is scaled once; each byte is then the top eight bits of the next linear
    // congruential step, so a given seed always yields the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

LogWatch::LogWatch(std::function<void(const std::string &)> watch) : watch_(std::move(watch))
{
    // The hook captures this, which is why copying is deleted; the destructor removes the hook
    // again.
    setLogHook([this](int, const std::string &m) {
        messages_.push_back(m);
        if (watch_) watch_(m);
    });
}

LogWatch::~LogWatch() { setLogHook(nullptr); }

bool LogWatch::contains(const std::string &text) const { return count(text) > 0; }

size_t LogWatch::count(const std::string &text) const
{
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [&](const std::string &m) { return m.find(text) != std::string::npos; }));
}

std::string progressNow()
{
    const std::string s = readFile("/tmp/update.progress");
    // Keeps the text up to the colon that follows the letter, searching from index 2, so
    // "P:70:..." gives "P:70"; with no such colon, the whole text is returned.
    return s.substr(0, s.find(':', 2));
}

void FlashStageTest::SetUp()
{
    // Layout 1 for a six-device flash, 0 otherwise.
    UPDTSelectLayout(profileNumber("MTD_COUNT") == 6 ? 1 : 0);
    package = "/volume1/upd@te";
    mkdir(package.c_str(), 0755);
    snprintf(ctx.gszPackageDir, sizeof ctx.gszPackageDir, "%s", package.c_str());
    mkdir("/var/log", 0755);
    // A single-device flash has no FIS directory, so dir_ stays empty there.
    if (!isMsysFlash()) dir_ = readDirectory();
}

void FlashStageTest::putImage(const std::string &file, const std::string &content) { writeFile(package + "/" + file, content); }

std::vector<ZOLTFISENTRY> FlashStageTest::readDirectory() const
{
    int bytes = 0;
    // The first call, with no buffer, returns only the count and the byte size needed; the second
    // call fills a vector of that size and must return the same count.
    int n = ZOLTMTDGetPartitionInfo(ctx.gszDevMtdPartition, nullptr, 0, &bytes);
    if (n <= 0) throw std::runtime_error("no directory");
    std::vector<ZOLTFISENTRY> dir(static_cast<size_t>(n));
    if (ZOLTMTDGetPartitionInfo(ctx.gszDevMtdPartition, dir.data(), bytes, &bytes) != n) throw std::runtime_error("directory");
    return dir;
}

const ZOLTFISENTRY *FlashStageTest::entryNamed(const std::vector<ZOLTFISENTRY> &dir, const std::string &name) const
{
    for (const ZOLTFISENTRY &e : dir) {
        // Names are fixed-size arrays that may lack a terminator, so strnlen bounds the
        // comparison.
        if (name == std::string(e.name, strnlen(e.name, sizeof e.name))) return &e;
    }
    return nullptr;
}

}  // namespace zolt::test
