/*
 * Sums per-device counters and turns counts into modelled chip time. The report prints one line
 * per device, then a "chip" line accumulated from them.
 */
#include "flash_counters.h"

#include <sstream>

namespace zolt::sim {

FlashCounters &FlashCounters::operator+=(const FlashCounters &o)
{
    eraseRequests += o.eraseRequests;
    blocksErased += o.blocksErased;
    bytesProgrammed += o.bytesProgrammed;
    bytesRead += o.bytesRead;
    requests += o.requests;
    return *this;
}

uint64_t FlashTiming::modelledUs(const FlashCounters &c) const
{
    // A word size of 0 is taken as 1. Bytes round up to whole words over the totals, not per
    // write. With the defaults, one erased block and 100 programmed bytes give 500000 + 50 × 15000
    // / 1000 = 500750 µs.
    const uint64_t word = wordBytes == 0 ? 1 : wordBytes;
    const uint64_t programmedWords = (c.bytesProgrammed + word - 1) / word;
    const uint64_t readWords = (c.bytesRead + word - 1) / word;
    return c.blocksErased * eraseUsPerBlock + (programmedWords * programNsPerWord + readWords * readNsPerWord) / 1000;
}

std::string countersReport(const std::vector<FlashCounters> &perDevice, const FlashTiming &timing)
{
    std::ostringstream out;
    out << "device erase_requests blocks_erased bytes_programmed bytes_read requests modelled_us\n";
    auto line = [&](const std::string &name, const FlashCounters &c) {
        out << name << ' ' << c.eraseRequests << ' ' << c.blocksErased << ' ' << c.bytesProgrammed << ' ' << c.bytesRead
            << ' ' << c.requests << ' ' << timing.modelledUs(c) << '\n';
    };
    FlashCounters chip;
    for (size_t i = 0; i < perDevice.size(); ++i) {
        line("mtd" + std::to_string(i), perDevice[i]);
        chip += perDevice[i];
    }
    line("chip", chip);
    return out.str();
}

}  // namespace zolt::sim
