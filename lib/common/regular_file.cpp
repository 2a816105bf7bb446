#include "common/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "common/fail.h"

namespace zolt {

UniqueFd openRegularFd(const char *path, int flags, bool *missing, struct stat *st)
{
    if (missing) *missing = false;
    UniqueFd fd(open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        if (missing && errno == ENOENT) {
            *missing = true;
            return {};
        }
        return ZOLT_FAIL_ERRNO(UniqueFd(), SLIB_E_OPEN, "open(%s)", path);
    }
    struct stat local;
    if (!st) st = &local;
    if (fstat(fd.get(), st) != 0) return ZOLT_FAIL_ERRNO(UniqueFd(), SLIB_E_STAT, "fstat(%s)", path);
    if (!S_ISREG(st->st_mode)) return ZOLT_FAIL(UniqueFd(), SLIB_E_OPEN, "%s is not a regular file", path);
    // Reads of a regular file never wait for a peer, so a reader keeps O_NONBLOCK (one
    // system call less on the lookup path); writers get blocking writes back.
    if (!(flags & O_NONBLOCK) && (flags & O_ACCMODE) != O_RDONLY) {
        const int fl = fcntl(fd.get(), F_GETFL);
        if (fl < 0 || fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
            return ZOLT_FAIL_ERRNO(UniqueFd(), SLIB_E_OPEN, "fcntl(%s)", path);
    }
    return fd;
}

UniqueFile openRegularFile(const char *path, int flags, const char *mode, bool *missing, struct stat *st)
{
    UniqueFd fd = openRegularFd(path, flags, missing, st);
    if (!fd) return nullptr;
    UniqueFile file(fdopen(fd.get(), mode));
    if (!file) return ZOLT_FAIL_ERRNO(nullptr, SLIB_E_OPEN, "fdopen(%s)", path);
    fd.release();
    return file;
}

std::string resolveLastLink(const std::string &path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
        if (n < 0) return current;  // no link (or nothing there): this is the file
        target[n] = '\0';
        if (target[0] == '/') {
            current = target;
        } else {
            const size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
    }
    return current;  // a loop of links: opening it fails with ELOOP
}

}  // namespace zolt
