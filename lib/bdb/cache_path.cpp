#include "bdb/cache_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace zolt::bdb {

namespace {

// Deeper trees are left in the private directory rather than walked without end.
constexpr int kMaxDepth = 32;

void removeAt(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth > kMaxDepth) return;
    UniqueFd dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;
    const int fd = dir.get();
    if (DIR *entries = fdopendir(dir.release())) {
        while (const struct dirent *entry = readdir(entries)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) removeAt(fd, entry->d_name, depth + 1);
        }
        closedir(entries);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

bool standsDirectory(int err) { return err == EISDIR || err == ENOTEMPTY || err == EEXIST; }

}  // namespace

void removeTree(const std::string &path)
{
    const int err = errno;
    removeAt(AT_FDCWD, path.c_str(), 0);
    errno = err;
}

bool moveIntoPlace(const std::string &from, const std::string &to)
{
    // rename replaces a link or a file at to without following it.
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (!standsDirectory(errno)) return false;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        removeTree(from);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exchange: the directory goes aside first.
    const std::string aside = from + ".foreign";
    if (rename(to.c_str(), aside.c_str()) != 0) return false;
    removeTree(aside);
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace zolt::bdb
