// Plain access to the simulated appliance's flash devices from a test: raw reads, writes
// and requests, and the emulator's control file for faults.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <string>

namespace zolt::test {

inline const char *const kFlashControl = "/run/appliance/flash-control";

// Reads len bytes at offset (fewer at the end of the device).
inline std::string readDevice(const std::string &dev, off_t offset, size_t len)
{
    int fd = open(dev.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("open " + dev);
    std::string out(len, '\0');
    ssize_t n = pread(fd, out.data(), len, offset);
    close(fd);
    if (n < 0) throw std::runtime_error("read " + dev);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Writes data at offset; returns 0 or the errno of the failed write (a short write is EIO).
inline int writeDevice(const std::string &dev, off_t offset, const std::string &data)
{
    int fd = open(dev.c_str(), O_WRONLY);
    if (fd < 0) return errno;
    ssize_t n = pwrite(fd, data.data(), data.size(), offset);
    int err = n < 0 ? errno : (static_cast<size_t>(n) == data.size() ? 0 : EIO);
    close(fd);
    return err;
}

// Issues one request on dev opened read-write; returns 0 or its errno.
template <typename Arg>
int requestDevice(const std::string &dev, unsigned long cmd, Arg arg)
{
    int fd = open(dev.c_str(), O_RDWR);
    if (fd < 0) return errno;
    int rc = ioctl(fd, cmd, arg);
    int err = rc == 0 ? 0 : errno;
    close(fd);
    return err;
}

// Arms faults in the flash emulator (one or more lines); returns 0 or the write's errno.
inline int armFault(const std::string &lines)
{
    return writeDevice(kFlashControl, 0, lines + "\n");
}

// What the emulated chip did to one device ("mtd1") or the whole chip ("chip") since the
// last reset, from the emulator's counters.
struct ChipCounts {
    uint64_t eraseRequests = 0, blocksErased = 0, bytesProgrammed = 0, bytesRead = 0, requests = 0;
};

inline ChipCounts chipCounts(const std::string &device)
{
    std::ifstream in("/run/appliance/flash-counters");
    std::string name;
    ChipCounts c;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        if (f >> name && name == device) f >> c.eraseRequests >> c.blocksErased >> c.bytesProgrammed >> c.bytesRead >> c.requests;
    }
    return c;
}

inline int resetChipCounts() { return writeDevice("/run/appliance/flash-counters", 0, "reset\n"); }

}  // namespace zolt::test
