// Opening the library's own files (configuration, lock and log files) safely: never
// blocking on a FIFO or a device, and refusing anything that is not a regular file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/unique_fd.h"

namespace zolt {

// Opens path with the open(2) flags (O_NONBLOCK and O_CLOEXEC are added; for writing,
// O_NONBLOCK is cleared again once the file is known to be regular, a reader keeps it:
// it changes nothing for a regular file's reads) and checks that it is a regular file. On failure returns an empty descriptor and records: SLIB_E_OPEN (open failed, or
// not a regular file), SLIB_E_STAT (fstat). When missing is given and the file does not
// exist, *missing is set and nothing is recorded. st receives the file's status when given.
UniqueFd openRegularFd(const char *path, int flags, bool *missing = nullptr, struct stat *st = nullptr);

// The same as a stream with the given fopen mode (it must match flags: "r" for O_RDONLY,
// "r+" for O_RDWR, "a" for O_WRONLY|O_APPEND and so on).
UniqueFile openRegularFile(const char *path, int flags, const char *mode, bool *missing = nullptr,
                           struct stat *st = nullptr);

// The path that path names once symbolic links in its last component are followed (the
// target of a link, which may not exist yet); path itself when it is no link. Gives up
// after 40 links, like the kernel.
std::string resolveLastLink(const std::string &path);

}  // namespace zolt
