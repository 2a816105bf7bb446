/*
 * Takes the one-run update lock through flock on a fixed file. The directory is opened and checked
 * first, then the file is opened relative to that descriptor, checked, locked without waiting and
 * given this process's id. The returned RunLock keeps the descriptor, so the lock lasts until it
 * is closed.
 */
#include "run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_message.h"

namespace {

constexpr const char *kLockName = "updater.lock";

using updt::RunLock;

// The directory may be a link made by root (/var/run to /run); what counts is that only
// root (or this user) can change its entries.
zolt::UniqueFd openLockDirectory()
{
    zolt::UniqueFd dir(open(UPDT_RUN_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        UPDT_LOG("cannot open %s, errno = %d", UPDT_RUN_LOCK_DIR, errno);
        return {};
    }
    struct stat st;
    if (fstat(dir.get(), &st) != 0) {
        UPDT_LOG("cannot stat %s, errno = %d", UPDT_RUN_LOCK_DIR, errno);
        return {};
    }
    // Refused when the owner is neither root nor this effective user, or when group or others may
    // write entries, whatever the owner.
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        UPDT_LOG("%s is not root-only (owner %u, mode %04o)", UPDT_RUN_LOCK_DIR, static_cast<unsigned>(st.st_uid),
                 static_cast<unsigned>(st.st_mode & 07777));
        return {};
    }
    return dir;
}

bool isOwnSingleFile(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A second hard link would give the same lock file another name, so exactly one link is
    // accepted.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
        UPDT_LOG("%s is not a file of this user with one name (mode %06o, owner %u, links %lu)", UPDT_RUN_LOCK_FILE,
                 static_cast<unsigned>(st.st_mode), static_cast<unsigned>(st.st_uid),
                 static_cast<unsigned long>(st.st_nlink));
        return false;
    }
    return true;
}

// The process id the holder wrote, 0 when there is none to read.
pid_t holderOf(int fd)
{
    char text[24] = {};
    // At most 23 bytes are read, so the zeroed last byte keeps the text terminated; an empty or
    // unreadable file gives 0.
    if (pread(fd, text, sizeof text - 1, 0) <= 0) return 0;
    return static_cast<pid_t>(strtol(text, nullptr, 10));
}

void writeHolder(int fd)
{
    char text[24];
    const int n = snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    // Truncating first drops any longer id left in the file by an earlier holder.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(n), 0) != n)
        UPDT_LOG("cannot write the process id into %s, errno = %d", UPDT_RUN_LOCK_FILE, errno);
}

}  // namespace

namespace updt {

RunLock takeRunLock()
{
    RunLock lock;
    const zolt::UniqueFd dir = openLockDirectory();
    if (!dir) return lock;
    // Opening through the checked directory's descriptor ties the open to that directory;
    // O_NOFOLLOW refuses a final symbolic link.
    lock.fd.reset(openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!lock.fd) {
        UPDT_LOG("cannot open %s, errno = %d", UPDT_RUN_LOCK_FILE, errno);
        return lock;
    }
    if (!isOwnSingleFile(lock.fd.get())) {
        lock.fd.reset();
        return lock;
    }
    if (flock(lock.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another process holds it; any other error leaves the state
        // Refused.
        if (errno == EWOULDBLOCK) {
            lock.state = RunLock::State::Busy;
            lock.holder = holderOf(lock.fd.get());
        } else {
            UPDT_LOG("cannot lock %s, errno = %d", UPDT_RUN_LOCK_FILE, errno);
        }
        lock.fd.reset();
        return lock;
    }
    writeHolder(lock.fd.get());
    lock.state = RunLock::State::Taken;
    return lock;
}

}  // namespace updt
