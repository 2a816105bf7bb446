// The device profile of a simulated appliance: its flash chip, the partitions and the
// RAID array, read from the appliance's "profile" file (shell-sourceable KEY=value lines;
// the keys are listed in the README).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash_counters.h"

namespace zolt::sim {

enum class FlashKind {
    Nor,   // one NOR chip, partitions described by the boot loader's FIS directory
    Msys,  // one device of 16 KiB units with the kernel's own partition table
};

struct PartitionSpec {
    std::string name;
    uint32_t base = 0;  // flash address
    uint32_t size = 0;
    uint32_t dataLength = 0;
    uint32_t memBase = 0;
    uint32_t entryPoint = 0;
};

struct RaidMember {
    std::string name;   // "sda2"
    std::string state;  // the sysfs "state" text
    std::string slot;   // the sysfs "slot" text
};

struct ApplianceProfile {
    std::string name;
    FlashKind kind = FlashKind::Nor;
    uint32_t base = 0;
    uint32_t size = 0;
    uint32_t eraseSize = 0;
    bool lockedAtStart = false;
    FlashTiming timing;  // what the chip's work would take on the real part
    std::vector<PartitionSpec> parts;  // mtd0, mtd1, ... in device order

    std::string raid;  // sync, degraded, crashed, stopped, or none (no md0)
    int raidLevel = 1;
    int raidDisks = 0;
    uint64_t raidSizeKb = 0;
    std::vector<RaidMember> members;

    // Reads and checks the profile; throws std::runtime_error naming what is wrong.
    static ApplianceProfile load(const std::string &path);

    // Index of the partition with this name, or -1.
    int partIndex(const std::string &partName) const;
    // The partition that holds the FIS directory ("FIS Directory"), or -1.
    int fisIndex() const { return partIndex("FIS Directory"); }
};

}  // namespace zolt::sim
