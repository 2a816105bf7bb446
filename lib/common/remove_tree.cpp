/*
 * Removes a path recursively through descriptors. removeAt tries unlinkat first and opens the name
 * as a directory, without following links, only on EISDIR or EPERM. It then removes each entry
 * below and finally the emptied directory.
 */
#include "common/remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace zolt {

namespace {

// Each level holds one descriptor while its entries are removed.
constexpr int kMaxDepth = 64;

void removeAt(int parent, const char *name, int depth)
{
    // Other errors, such as ENOENT, end the attempt for this name. Past kMaxDepth a directory is
    // left in place.
    if (unlinkat(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > kMaxDepth) return;
    UniqueFd dir(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;
    // fd stays valid while the DIR stream owns it, and closedir closes it.
    const int fd = dir.get();
    if (DIR *entries = fdopendir(dir.release())) {
        while (const struct dirent *entry = readdir(entries)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) removeAt(fd, entry->d_name, depth + 1);
        }
        closedir(entries);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

bool removeTree(const std::string &path)
{
    const int err = errno;
    removeAt(AT_FDCWD, path.c_str(), 0);
    struct stat st;
    const bool gone = lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    errno = err;
    return gone;
}

}  // namespace zolt
