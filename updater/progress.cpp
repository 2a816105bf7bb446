// The progress file and the status message file.
#include "progress.h"

#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <zolt/key_value.h>

#include "common/unique_fd.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockPauseMicroseconds = 337;

// The first attempt never sleeps; with wait, up to 20 more attempts follow, for at most 20 × 337 =
// 6740 microseconds of pauses.
bool lockFile(FILE *file, bool wait)
{
    int fd = fileno(file);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!wait) return false;
    for (int retry = 0; retry < kLockRetries; ++retry) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        usleep(kLockPauseMicroseconds);
    }
    return false;
}

}  // namespace

extern "C" int UPDTWriteLockedFile(const char *path, const char *text, int fWait)
{
    if (!path || !text) return UPDT_WLF_OPEN;
    // "r+" opens an existing file without truncating it; "w" is tried only when that open fails,
    // and it creates the file.
    zolt::UniqueFile file(fopen(path, "r+e"));
    if (!file) file.reset(fopen(path, "we"));
    if (!file) return UPDT_WLF_OPEN;
    if (!lockFile(file.get(), fWait != 0)) return UPDT_WLF_LOCK;
    // Flushed while the lock is still held, so no reader sees half a line.
    int result = UPDT_WLF_OK;
    if (fputs(text, file.get()) == EOF || fflush(file.get()) != 0) result = UPDT_WLF_WRITE;
    // The lock is released explicitly before UniqueFile closes the stream.
    flock(fileno(file.get()), LOCK_UN);
    return result;
}

extern "C" int UPDTUpdateProgress(char letter, int value)
{
    char line[32];
    // The trailing blanks cover the tail of a longer earlier line: "P:100:" padded is 12
    // characters, and "P:95:" padded is 11, so only one old blank remains.
    snprintf(line, sizeof line, "%c:%d:      ", letter, value);
    return UPDTWriteLockedFile(UPDT_PROGRESS_FILE, line, 1);
}

extern "C" int UPDTStatusMessageSet(const char *szMessage)
{
    return SLIBFileSetKeyValue(UPDT_MESSAGE_FILE, UPDT_MESSAGE_KEY, szMessage, SLIB_KV_FORMAT_ZOLTINFO);
}
