/*
 * Loops around read, pread and pwrite that retry on EINTR and resume after partial transfers,
 * advancing the buffer and, for the positional forms, the offset by what has moved so far.
 */
#include "common/full_io.h"

#include <errno.h>
#include <unistd.h>

namespace zolt {

ssize_t readFull(int fd, unsigned char *buf, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t r = read(fd, buf + got, count - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // A zero read is the end of the file and returns the short count, so callers tell the end
        // from an error by comparing with count.
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

ssize_t readFullAt(int fd, unsigned char *buf, size_t count, uint64_t offset)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t r = pread(fd, buf + got, count - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool writeFullAt(int fd, const unsigned char *buf, size_t count, uint64_t offset)
{
    size_t put = 0;
    while (put < count) {
        const ssize_t w = pwrite(fd, buf + put, count - put, static_cast<off_t>(offset + put));
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing would loop forever, so it counts as a failure.
        if (w <= 0) return false;
        put += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace zolt
