/*
 * Makes sure a file at a fixed path is written only when it is a regular file of the effective
 * user with a single name. openOwnFile opens the path without following a link and checks the
 * result with isOwnSingleFile. replaceWithOwnFile instead builds a new file under a temporary name
 * in the same directory and renames it over whatever stands at the path.
 */
#include "own_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/file_rewrite.h"
#include "driver_message.h"

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

namespace updt {

bool isOwnSingleFile(int fd)
{
    struct stat st;
    // st_nlink == 1 rejects a second hard link to the file, and the owner is compared with the
    // effective uid, not the real one.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

OwnFile openOwnFile(const char *path, int flags, bool create, zolt::UniqueFd &fd)
{
    fd.reset(open(path, flags | kOpenFlags));
    // Only ENOENT leads to creation; a link refused by O_NOFOLLOW fails with another errno and
    // falls through to Foreign.
    if (!fd && errno == ENOENT) {
        if (!create) return OwnFile::Missing;
        // O_TRUNC is dropped because a new file is already empty; O_EXCL makes an entry planted
        // since the first open fail with EEXIST, which leaves fd empty and ends as Foreign.
        fd.reset(open(path, (flags & ~O_TRUNC) | O_CREAT | O_EXCL | kOpenFlags, 0666));
        if (!fd && errno != EEXIST) return OwnFile::Missing;
    }
    if (fd && isOwnSingleFile(fd.get())) return OwnFile::Own;
    fd.reset();
    return OwnFile::Foreign;
}

bool replaceWithOwnFile(const char *path, const std::function<bool(int fd, const char *name)> &fill)
{
    const std::string target(path);
    const size_t slash = target.rfind('/');
    // The temporary file sits in the target's directory so the rename stays within one filesystem,
    // e.g. "/tmp/update.progress" gives "/tmp/.updater.XXXXXX".
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".updater.XXXXXX";
    zolt::UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) {
        UPDT_LOG("cannot create a file beside %s, errno = %d", path, errno);
        return false;
    }
    // The steps short-circuit in order, so the rename happens only after the mode is set and fill
    // succeeded.
    const bool done = fchmod(fd.get(), zolt::FileRewrite::processDefaultMode()) == 0 && fill(fd.get(), temp.c_str()) &&
                      rename(temp.c_str(), path) == 0;
    if (!done) {
        UPDT_LOG("cannot put a new %s in place, errno = %d", path, errno);
        unlink(temp.c_str());
    }
    return done;
}

}  // namespace updt
