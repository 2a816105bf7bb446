// What the emulated chip has done, counted per device, and the time a real chip would have
// needed for it. On NOR flash an update's time and the chip's wear are decided by the blocks
// erased and the bytes programmed, not by the processor: these counts do not depend on how
// busy the machine running the emulator is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::sim {

struct FlashCounters {
    uint64_t eraseRequests = 0;    // erase requests that reached the chip
    uint64_t blocksErased = 0;     // blocks whose erase began (also the directory's rewrites)
    uint64_t bytesProgrammed = 0;  // bytes handed to the chip's programming
    uint64_t bytesRead = 0;
    uint64_t requests = 0;  // reads, writes and device requests served

    FlashCounters &operator+=(const FlashCounters &o);
};

// The chip's typical timings (the profile's FLASH_ERASE_US, FLASH_PROGRAM_NS_PER_WORD,
// FLASH_READ_NS_PER_WORD and FLASH_WORD_BYTES); the defaults are those of a common 3 V
// parallel NOR part, listed in the README.
struct FlashTiming {
    uint64_t eraseUsPerBlock = 500000;
    uint64_t programNsPerWord = 15000;
    uint64_t readNsPerWord = 25;
    uint64_t wordBytes = 2;

    // The microseconds a real chip would have spent on the counted work.
    uint64_t modelledUs(const FlashCounters &c) const;
};

// The counters as a table: a header line, one line per device ("mtd0" ...) and a "chip" line
// with the sums, each with the modelled time in microseconds.
std::string countersReport(const std::vector<FlashCounters> &perDevice, const FlashTiming &timing);

}  // namespace zolt::sim
