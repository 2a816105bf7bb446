#include "useradmin/home_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/user.h>

#include "common/log.h"
#include "common/unique_fd.h"

namespace zolt::useradmin {

bool isHomeName(const char *name)
{
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

bool homePath(const char *name, std::string &path)
{
    path = std::string(ZOLT_HOMES_DIR) + "/" + name;
    return path.size() < 524;
}

void moveHome(const char *oldName, const char *newName)
{
    std::string from, to;
    if (!isHomeName(oldName) || !isHomeName(newName) || !homePath(oldName, from) || !homePath(newName, to)) {
        ZOLT_LOG_ERR("home folder of [%s] not moved to [%s]: not a name of its own under %s", oldName, newName,
                     ZOLT_HOMES_DIR);
        return;
    }
    // A folder at the new path would take the old one in. (A change of letter case on a
    // file system that ignores case finds the old folder itself there.)
    struct stat target, source;
    if (lstat(to.c_str(), &target) == 0 &&
        (lstat(from.c_str(), &source) != 0 || source.st_ino != target.st_ino || source.st_dev != target.st_dev)) {
        ZOLT_LOG_ERR("cmd failed:mv '%s' '%s'. (the new path is taken)", from.c_str(), to.c_str());
        return;
    }
    const int status = SLIBProcExec("/bin/mv", from.c_str(), to.c_str(), nullptr, nullptr);
    if (status != 0) ZOLT_LOG_ERR("cmd failed:mv '%s' '%s'.", from.c_str(), to.c_str());
}

bool makeHome(const char *name, uid_t uid, gid_t gid)
{
    std::string path;
    if (!isHomeName(name) || !homePath(name, path)) {
        ZOLT_LOG_ERR("mkdir user home folder failed. errno:%d, message:%s", EINVAL, "not a name of its own");
        return false;
    }
    UniqueFd homes(open(ZOLT_HOMES_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homes || (mkdirat(homes.get(), name, 0755) != 0 && errno != EEXIST)) {
        const int err = errno;
        ZOLT_LOG_ERR("mkdir user home folder failed. errno:%d, message:%s", err, strerror(err));
        return false;
    }
    // A link planted at the path is never followed: the folder itself is opened and changed.
    UniqueFd home(openat(homes.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!home || fchown(home.get(), uid, gid) != 0) ZOLT_LOG_ERR("chown user home folder failed.");
    return true;
}

}  // namespace zolt::useradmin
