// Proving what the flash holds: a device's bytes against a file, and an entry of the boot
// loader's directory against the values it must have. Nothing here writes or reports
// progress; a difference is logged once, for the caller.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include <zolt/mtd.h>

#include "common/unique_fd.h"

namespace updt {

// True when the first length bytes of device equal those of file (which must hold at
// least that many). Read in chunks of another size than the copies that wrote either
// side, so that a read fault repeating per chunk cannot make both sides agree. A caller
// that only asks whether a write is needed passes fQuiet: nothing is logged then.
bool deviceHolds(const char *caller, const std::string &device, const std::string &file, uint64_t length,
                 bool fQuiet = false);

// The size of the regular file path, or -1 when it is missing or not a regular file.
int64_t regularFileSize(const std::string &path);

// The boot loader's directory on gszDevMtdPartition as one read back found it. A read
// asks for the entries it expects and the end mark after them in one request (each request
// to a flash device costs about as much as the bytes of the whole directory); past them it
// reads one entry per request up to the end mark. It expects as many entries as its last
// read found, or as it was told at first. The device is opened at the first read and kept
// open for the later ones (an open of a flash device costs as much as several reads); a
// read through it always asks the device afresh.
class DirectoryReadBack {
public:
    explicit DirectoryReadBack(int expectedEntries = 0);

    // Reads the directory now; false (logged for caller) when it cannot be read whole.
    bool read(const char *caller);

    // True when the last read found entry name with this flash base, size and data length;
    // a difference is logged for caller unless fQuiet.
    bool holds(const char *caller, std::string_view name, uint32_t base, uint32_t size, uint32_t dataLength,
               bool fQuiet = false) const;

private:
    std::vector<ZOLTFISENTRY> entries_;
    size_t expected_;
    zolt::UniqueFd device_;
};

// True when the boot loader's directory on gszDevMtdPartition, read back now, has an
// entry name with this flash base, size and data length.
bool directoryEntryHolds(const char *caller, std::string_view name, uint32_t base, uint32_t size, uint32_t dataLength,
                         bool fQuiet = false);

}  // namespace updt
