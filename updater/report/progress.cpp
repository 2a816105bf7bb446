// The progress file and the status message file. Both stand at fixed names in /tmp, so
// neither is ever written through a link or another user's file (own_file.h).
#include "progress.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <zolt/key_value.h>

#include "common/unique_fd.h"
#include "common/write_out.h"
#include "driver_message.h"
#include "common/full_io.h"
#include "own_file.h"
#include "progress_hold.h"

namespace {

constexpr int kLockRetries = 20;
constexpr useconds_t kLockPauseMicroseconds = 337;

bool lockFile(int fd, bool wait)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (!wait) return false;
    for (int retry = 0; retry < kLockRetries; ++retry) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        usleep(kLockPauseMicroseconds);
    }
    return false;
}

void formatProgress(char (&line)[32], char letter, int value) { snprintf(line, sizeof line, "%c:%d:      ", letter, value); }

// The descriptor of a ProgressFileHold and the line the file shows (empty when unknown).
struct HeldFile {
    zolt::UniqueFd fd;
    char shown[32] = "";
};

HeldFile &held()
{
    static HeldFile file;
    return file;
}

void letGo()
{
    held().fd.reset();
    held().shown[0] = '\0';
}

constexpr int kNotHeld = 1;

// Writes line through the held descriptor with the lock discipline of UPDTWriteLockedFile
// (waiting for the lock). kNotHeld when there is no hold, or when the held file is no
// longer the updater's own file at the name (the hold then lets go).
int writeHeld(const char *line)
{
    HeldFile &file = held();
    if (!file.fd) return kNotHeld;
    if (!updt::isOwnSingleFile(file.fd.get())) {
        letGo();
        return kNotHeld;
    }
    if (strcmp(file.shown, line) == 0) return UPDT_WLF_OK;
    if (!lockFile(file.fd.get(), true)) return UPDT_WLF_LOCK;
    const size_t length = strlen(line);
    const bool written = zolt::writeFullAt(file.fd.get(), reinterpret_cast<const unsigned char *>(line), length, 0);
    flock(file.fd.get(), LOCK_UN);
    if (!written) {
        file.shown[0] = '\0';
        return UPDT_WLF_WRITE;
    }
    memcpy(file.shown, line, length + 1);
    return UPDT_WLF_OK;
}

// A progress file that is not the updater's own, or a line that must not be lost: a new
// file with the line takes the place of what stood there (and of a held one).
int replaceProgressFile(const char *line)
{
    letGo();
    const bool replaced = updt::replaceWithOwnFile(
        UPDT_PROGRESS_FILE, [line](int fd, const char *) { return zolt::writeAll(fd, line); });
    return replaced ? UPDT_WLF_OK : UPDT_WLF_WRITE;
}

}  // namespace

extern "C" int UPDTWriteLockedFile(const char *path, const char *text, int fWait)
{
    if (!path || !text) return UPDT_WLF_OPEN;
    zolt::UniqueFd fd;
    if (updt::openOwnFile(path, O_WRONLY, true, fd) != updt::OwnFile::Own) return UPDT_WLF_OPEN;
    if (!lockFile(fd.get(), fWait != 0)) return UPDT_WLF_LOCK;
    // Written while the lock is still held, so no reader sees half a line.
    const int result = zolt::writeAll(fd.get(), text) ? UPDT_WLF_OK : UPDT_WLF_WRITE;
    flock(fd.get(), LOCK_UN);
    return result;
}

namespace updt {

ProgressFileHold::ProgressFileHold()
{
    if (held().fd) return;
    owner_ = openOwnFile(UPDT_PROGRESS_FILE, O_WRONLY, true, held().fd) == OwnFile::Own;
}

ProgressFileHold::~ProgressFileHold()
{
    if (owner_) letGo();
}

}  // namespace updt

extern "C" int UPDTUpdateProgress(char letter, int value)
{
    char line[32];
    formatProgress(line, letter, value);
    if (const int result = writeHeld(line); result != kNotHeld) return result;
    const int result = UPDTWriteLockedFile(UPDT_PROGRESS_FILE, line, 1);
    if (result != UPDT_WLF_OPEN) return result;
    UPDT_LOG("%s is a link or not the updater's own file: replaced, not written through", UPDT_PROGRESS_FILE);
    return replaceProgressFile(line);
}

extern "C" int UPDTUpdateProgressForced(char letter, int value)
{
    const int result = UPDTUpdateProgress(letter, value);
    if (result == UPDT_WLF_OK) return result;
    char line[32];
    formatProgress(line, letter, value);
    UPDT_LOG("%s is held locked: the line [%s] replaces the file", UPDT_PROGRESS_FILE, line);
    return replaceProgressFile(line);
}

extern "C" int UPDTStatusMessageSet(const char *szMessage)
{
    zolt::UniqueFd own;
    // The updater's own file, in a directory whose entries only their owners may replace
    // (/tmp is sticky), is rewritten as any key/value file.
    if (updt::openOwnFile(UPDT_MESSAGE_FILE, O_RDONLY, false, own) == updt::OwnFile::Own)
        return SLIBFileSetKeyValue(UPDT_MESSAGE_FILE, UPDT_MESSAGE_KEY, szMessage, SLIB_KV_FORMAT_ZOLTINFO);
    // Anything else is neither read nor written: a new file with only this key replaces it.
    int result = -1;
    const bool replaced = updt::replaceWithOwnFile(UPDT_MESSAGE_FILE, [&](int, const char *name) {
        result = SLIBFileSetKeyValue(name, UPDT_MESSAGE_KEY, szMessage, SLIB_KV_FORMAT_ZOLTINFO);
        return result > 0;
    });
    if (replaced) return 1;
    return result < 0 ? result : -1;
}
