// The emulated flash: one chip whose image is a file of the appliance directory, seen
// through one window (offset, size) per MTD device.
//
// A NOR chip erases whole blocks to 0xFF, programs by clearing bits only (writing a 1
// over a 0 leaves the 0, as on real NOR), refuses erase and write on locked blocks, and
// keeps the boot loader's FIS directory inside itself: at start every device's window is
// the directory entry of its partition, the geometry request moves a window and the
// directory-entry request rewrites an entry. A single-device flash ("msys") is written
// like a block device and carries the kernel's own partition table (format, partition and
// read-table requests), kept beside the image.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zolt/mtd.h>

#include "appliance_profile.h"
#include "fault_list.h"
#include "flash_counters.h"

namespace zolt::sim {

class FlashChip {
public:
    // image points at the chip's bytes (profile.size of them); tablePath is where a
    // single-device flash keeps its partition table.
    FlashChip(const ApplianceProfile &profile, uint8_t *image, FaultList &faults, std::string tablePath);

    int deviceCount() const { return static_cast<int>(windows_.size()); }
    uint64_t deviceSize(int dev) const { return windows_[dev].size; }

    // Each returns the byte count or a negative errno.
    ssize_t read(int dev, uint64_t offset, char *buf, size_t len);
    ssize_t write(int dev, uint64_t offset, const char *buf, size_t len);
    // One request; data holds its argument and receives its answer. 0 or a negative errno.
    int request(int dev, unsigned int cmd, void *data);

    // Writes the single-device partition table beside the image (a NOR chip keeps its
    // layout in the FIS directory and needs nothing).
    void saveTable() const;

    // What each device has done since the start or the last reset.
    const std::vector<FlashCounters> &counters() const { return counters_; }
    void resetCounters();

private:
    struct Window {
        uint64_t offset = 0;
        uint64_t size = 0;
        uint64_t dataLength = 0;  // single-device flash: bytes written since partitioning
    };

    std::string devName(int dev) const { return "mtd" + std::to_string(dev); }
    int checkRange(int dev, uint64_t start, uint64_t len) const;
    int erase(int dev, uint64_t start, uint64_t len);
    bool eraseBlockAt(int dev, uint64_t at);
    int rewriteDirectoryBlock(int dev, uint64_t blockAt, uint64_t entryAt, const ZOLTFISENTRY &entry);
    int setLock(int dev, uint64_t start, uint64_t len, bool lock);
    int setGeometry(int dev, const void *data);
    int setFisEntry(int dev, const void *data);
    int format(const void *data);
    int partition(const void *data);
    int readTable(void *data) const;
    void loadNorWindows();
    void loadTable();

    ApplianceProfile profile_;
    uint8_t *image_;
    FaultList &faults_;
    std::string tablePath_;
    std::vector<Window> windows_;
    std::vector<bool> locked_;  // per erase block
    std::vector<FlashCounters> counters_;  // per device
    uint32_t formattedUnits_ = 0;
};

}  // namespace zolt::sim
