// Opening and creating the text configuration files that the line and section functions
// work on: a stream on an existing regular file, or a new file created with its first text.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "common/unique_fd.h"

namespace zolt {

// Opens path with the fopen mode ("r" or "r+"), without blocking, and makes sure it is a
// regular file. When missing is given and the file does not exist, *missing is set and
// no code is recorded (the caller decides); otherwise codes: SLIB_E_OPEN (open failed,
// not a regular file), SLIB_E_STAT (fstat). st receives the file's status when given.
UniqueFile openTextFile(const char *path, const char *mode, bool *missing = nullptr,
                        struct stat *st = nullptr);

// Creates path, which must not exist yet (an existing file is never truncated), with the
// process's default permissions, writes text and then tail, syncs and closes it. On
// failure no file stays behind. Codes: SLIB_E_OPEN (creation), SLIB_E_WRITE (write, sync,
// close).
bool createTextFile(const char *path, std::string_view text, std::string_view tail = {});

}  // namespace zolt
