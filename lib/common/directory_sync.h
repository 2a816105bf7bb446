// Making a directory's entries durable: a file created or renamed into it survives a power
// cut only once the directory itself is synced.
#pragma once

namespace zolt {

// Opens the directory path and fsyncs it; false (errno set) when either fails.
bool syncDirectory(const char *path);

}  // namespace zolt
