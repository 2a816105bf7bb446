/*
 * Keeps a descriptor on the watched path and a record of its status. renew() reopens the path,
 * stores its status, and notes whether its times come before a clock reading taken first.
 * unchanged() compares a fresh fstat on the kept descriptor with that record, so callers renew,
 * read, then ask unchanged() before each reuse.
 */
#include "common/file_watch.h"

#include <fcntl.h>
#include <time.h>

namespace zolt {

bool FileWatch::unchanged() const
{
    struct stat st;
    // A link count of zero means the opened file was unlinked or renamed over, even if its times
    // still match.
    return settled_ && fd_ && fstat(fd_.get(), &st) == 0 && st.st_nlink > 0 && st.st_size == seen_.st_size &&
           st.st_mtim.tv_sec == seen_.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == seen_.st_ctim.tv_sec && st.st_ctim.tv_nsec == seen_.st_ctim.tv_nsec;
}

namespace {

bool before(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool FileWatch::renew()
{
    // The clock that stamps file times, read before the file's state is taken.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    fd_.reset(open(path_, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd_ && (fstat(fd_.get(), &seen_) != 0 || !S_ISREG(seen_.st_mode))) fd_.reset();
    // A failed open leaves settled_ false. A time equal to now is not settled either, since
    // before() is strict.
    settled_ = fd_ && before(seen_.st_mtim, now) && before(seen_.st_ctim, now);
    return static_cast<bool>(fd_);
}

}  // namespace zolt
