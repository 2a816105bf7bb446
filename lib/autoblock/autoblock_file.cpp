// Opening the block list under its flock, with the retries its other users expect.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zolt/autoblock.h>
#include <zolt/error.h>

#include "common/fail.h"
#include "common/log.h"

namespace {

constexpr int kTries = 30;
// Created lists are readable by the services and writable by root alone: a list that any
// local user could write would let that user unblock an attacker.
constexpr mode_t kListMode = 0644;

}  // namespace

extern "C" int AutoBlockFileOpen(const char *szPath, int iOpenFlags, int iLockOp)
{
    static constexpr char module[] = "autoblock_file_open";
    if (!szPath || iOpenFlags < 0 || iLockOp < 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    int err = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) sleep(1);
        const int fd = open(szPath, iOpenFlags | O_CLOEXEC, kListMode);
        if (fd < 0) {
            if (errno == ENOENT) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOFILE);
            err = errno;
            continue;
        }
        if (flock(fd, iLockOp) == 0) return fd;
        err = errno;
        close(fd);
    }
    errno = err;
    zolt::logf(LOG_ERR, "%s:%d Open and lock [%s] failed exceeds try count for %d(%m)", module, __LINE__, szPath, err);
    return ZOLT_FAIL_QUIET(-1, SLIB_E_LOCK);
}

extern "C" void AutoBlockFileClose(int iFd)
{
    static constexpr char module[] = "autoblock_file_close";
    if (iFd < 0) return;
    if (flock(iFd, LOCK_UN) != 0)
        zolt::logf(LOG_ERR, "%s:%d Fail to unlock autoblock file, errno=[%d/%m]", module, __LINE__, errno);
    close(iFd);
}
