#include "common/file_watch.h"

#include <fcntl.h>

namespace zolt {

bool FileWatch::unchanged() const
{
    struct stat st;
    return fd_ && fstat(fd_.get(), &st) == 0 && st.st_nlink > 0 && st.st_size == seen_.st_size &&
           st.st_mtim.tv_sec == seen_.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == seen_.st_ctim.tv_sec && st.st_ctim.tv_nsec == seen_.st_ctim.tv_nsec;
}

bool FileWatch::renew()
{
    fd_.reset(open(path_, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd_ && (fstat(fd_.get(), &seen_) != 0 || !S_ISREG(seen_.st_mode))) fd_.reset();
    return static_cast<bool>(fd_);
}

}  // namespace zolt
