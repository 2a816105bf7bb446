// The driver's own file work, done in process rather than by starting a program for it:
// making its directories, setting a marker file's time, moving a file it hands over,
// copying bytes between a partition and a file.
// Each gives the result the command it stands for ("mkdir", "touch", "mv -f") gives.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

namespace updt {

// Makes the directory path (mode 0777 under the umask), as "mkdir -p" does for its last
// component: a directory already there counts as made. False with errno set otherwise.
bool makeDirectory(const std::string &path);

// Creates path when missing (0666 under the umask) and sets its access and change times
// to now, as "touch" does (a link at path is followed). False with errno set.
bool touchFile(const std::string &path);

// Moves the file from over to, replacing what is there, as "mv -f" does. A move to another
// file system is handed to "/bin/mv -f" (its failure logged as the command runner logs).
// False when the move failed.
bool moveFile(const std::string &from, const std::string &to);

// Copies the bytes of in, from where it stands to its end but at most limit of them, to
// out in chunks of chunk bytes, as "dd bs=chunk" does (short and interrupted reads and
// writes continue). The number of bytes copied, or -1 with errno set when a read or a
// write failed.
// Each chunk read is shown to seen, when given, before it is written.
using ChunkSeen = std::function<void(const char *bytes, size_t count)>;
int64_t copyBytes(int in, int out, uint64_t limit, size_t chunk, const ChunkSeen &seen = nullptr);

// Copies the file source onto the start of the device (or file) target, at most limit
// bytes, in chunks of chunk bytes: "dd if=source of=target bs=chunk" without a process.
// False with errno set when either cannot be opened or a read or write failed.
bool copyFileOnto(const std::string &source, const std::string &target, uint64_t limit, size_t chunk,
                  const ChunkSeen &seen = nullptr);

}  // namespace updt
