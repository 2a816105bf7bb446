#include "bdb/cache_path.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "common/remove_tree.h"

namespace zolt::bdb {

namespace {

bool standsDirectory(int err) { return err == EISDIR || err == ENOTEMPTY || err == EEXIST; }

}  // namespace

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
