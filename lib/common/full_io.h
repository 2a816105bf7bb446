// Whole transfers on a descriptor: reads and writes continue after short and interrupted
// ones.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace zolt {

// read() until count bytes or the end; the bytes read, or -1 on an error.
ssize_t readFull(int fd, unsigned char *buf, size_t count);

// pread() from offset until count bytes or the end; the bytes read, or -1 on an error.
ssize_t readFullAt(int fd, unsigned char *buf, size_t count, uint64_t offset);

// pwrite() of all count bytes at offset; false on an error or a write that takes nothing.
bool writeFullAt(int fd, const unsigned char *buf, size_t count, uint64_t offset);

}  // namespace zolt
