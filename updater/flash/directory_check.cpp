// Checks of the boot loader's directory: the entries a plan may build on, and an entry
// read back after the kernel rewrote it.
#include "directory_check.h"

#include <fcntl.h>
#include <strings.h>

#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "driver_message.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "common/full_io.h"
#include "run_context.h"

namespace updt {

namespace {

// A directory entry's name and its flash bytes [start, end), kept in 64 bits: an entry at base
// 0xFFFF0000 of size 0x10000 ends at 0x100000000, which 32 bits would wrap to 0.
struct Span {
    std::string name;
    uint64_t start, end;
};

}  // namespace

bool directoryIsSound(const char *caller, const ZOLTFISENTRY *pDir, int n, uint32_t eraseBlock)
{
    std::vector<Span> spans;
    // The top starts one past the 32-bit address space. An entry named "FIS Directory" (case
    // ignored) lowers it to that entry's end, and if several match, the last one wins.
    uint64_t top = 0x100000000ull;
    for (int i = 0; i < n; ++i) {
        const FisEntry e(pDir, i);
        // All spans are collected first, because the top may come from any entry and entry i is
        // compared with every later span.
        spans.push_back({std::string(e.name()), e.flashBase(), static_cast<uint64_t>(e.flashBase()) + e.size()});
        if (sameName(e.name(), kDirectoryName)) top = spans.back().end;
    }
    for (int i = 0; i < n; ++i) {
        const FisEntry e(pDir, i);
        const Span &s = spans[static_cast<size_t>(i)];
        // A zero size is refused. eraseBlock must not be 0, since it divides here. With an erase
        // block of 0x10000, base 0xFFE00000 and size 0xD0000 pass.
        if (e.size() == 0 || e.size() % eraseBlock != 0 || e.flashBase() % eraseBlock != 0 || e.dataLength() > e.size())
            return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller,
                                "directory entry [%s] is not a partition: base 0x%08X, size 0x%08X, data 0x%08X",
                                s.name.c_str(), e.flashBase(), e.size(), e.dataLength());
        // An end equal to the top is allowed.
        if (s.end > top)
            return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller, "directory entry [%s] runs past the flash", s.name.c_str());
        // Each pair is tested once (j > i). The ranges are half-open, so [0, 0x10000) and
        // [0x10000, 0x20000) merely touch and pass.
        for (size_t j = static_cast<size_t>(i) + 1; j < spans.size(); ++j) {
            if (s.start < spans[j].end && spans[j].start < s.end)
                return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller, "directory entries [%s] and [%s] overlap",
                                    s.name.c_str(), spans[j].name.c_str());
        }
    }
    return true;
}

// A count of zero or below expects no entries, so reads ask for one entry per request from the
// start.
DirectoryReadBack::DirectoryReadBack(int expectedEntries) : expected_(expectedEntries > 0 ? static_cast<size_t>(expectedEntries) : 0)
{
}

bool DirectoryReadBack::read(const char *caller)
{
    const char *device = currentRun().gszDevMtdPartition;
    entries_.clear();
    // The device is opened only when none is held: at the first read, or after a failed one.
    if (!device_) device_.reset(open(device, O_RDONLY | O_CLOEXEC));
    if (!device_) return UPDT_FAIL_IN(false, SLIB_E_OPEN, caller, "cannot read back the directory on %s", device);
    const int fd = device_.get();
    // The expected entries and the end mark in one request; past them, one entry a request.
    std::vector<ZOLTFISENTRY> chunk(expected_ + 1);
    for (uint64_t at = 0;;) {
        // readFullAt reads at offset at, so every request goes to the device afresh, whatever the
        // descriptor's position.
        const ssize_t got = zolt::readFullAt(fd, reinterpret_cast<unsigned char *>(chunk.data()), chunk.size() * kFisEntrySize, at);
        // Less than one whole entry, which includes the device ending before any end mark, fails
        // the whole read.
        if (got < static_cast<ssize_t>(kFisEntrySize)) {
            device_.reset();  // the next read opens the device afresh
            return UPDT_FAIL_IN(false, SLIB_E_READ, caller, "cannot read back the directory on %s", device);
        }
        // A trailing partial entry is dropped, and at resumes at that entry's start.
        const size_t whole = static_cast<size_t>(got) / kFisEntrySize;
        for (size_t i = 0; i < whole; ++i) {
            // A first name byte of 0xFF ends the directory. The count found becomes the next
            // expectation: expecting 6 and finding 7 takes a request of 7, then one of 1 for the
            // mark, and the next read asks for 8.
            if (reinterpret_cast<const unsigned char *>(&chunk[i])[0] == 0xFF) {
                expected_ = entries_.size();
                return true;
            }
            entries_.push_back(chunk[i]);
        }
        at += whole * kFisEntrySize;
        chunk.resize(1);
    }
}

bool DirectoryReadBack::holds(const char *caller, std::string_view name, uint32_t base, uint32_t size, uint32_t dataLength,
                              bool fQuiet) const
{
    // Names are compared exactly, not case-insensitively. Only the first entry with the name is
    // judged; the break skips any later duplicate.
    for (size_t i = 0; i < entries_.size(); ++i) {
        const FisEntry e(entries_.data(), static_cast<int>(i));
        if (e.name() != name) continue;
        if (e.flashBase() == base && e.size() == size && e.dataLength() == dataLength) return true;
        break;
    }
    if (fQuiet) return false;
    return UPDT_FAIL_IN(false, SLIB_E_IO, caller,
                        "directory entry [%.*s] does not read back as base 0x%08X, size 0x%08X, data 0x%08X",
                        static_cast<int>(name.size()), name.data(), base, size, dataLength);
}

bool directoryEntryHolds(const char *caller, std::string_view name, uint32_t base, uint32_t size, uint32_t dataLength,
                         bool fQuiet)
{
    // A fresh reader expects no entries, so it reads one entry per request.
    DirectoryReadBack directory;
    return directory.read(caller) && directory.holds(caller, name, base, size, dataLength, fQuiet);
}

}  // namespace updt
