#include "file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "execute.h"

namespace updt {

bool makeDirectory(const std::string &path)
{
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = EEXIST;
    return false;
}

bool touchFile(const std::string &path)
{
    // Non-blocking, so that a FIFO planted at the name cannot hang the run.
    zolt::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return false;
    return futimens(fd.get(), nullptr) == 0;
}

bool moveFile(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    Command move("/bin/mv");
    move.arg("-f").arg("", from).arg("", to);
    return move.run() == 0;
}

}  // namespace updt
