#include "file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "common/write_out.h"
#include "execute.h"

namespace updt {

bool makeDirectory(const std::string &path)
{
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // A non-directory at path is a failure; errno is set to EEXIST again because stat may have
    // overwritten it.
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
    // Only a move across file systems goes to /bin/mv; an empty fixed part makes each path one
    // quoted argument.
    if (errno != EXDEV) return false;
    Command move("/bin/mv");
    move.arg("-f").arg("", from).arg("", to);
    return move.run() == 0;
}

int64_t copyBytes(int in, int out, uint64_t limit, size_t chunk, const ChunkSeen &seen)
{
    std::vector<char> buffer(chunk);
    uint64_t done = 0;
    while (done < limit) {
        // Each read asks for at most what is left of limit: limit 300000 and chunk 131072 read
        // 131072, 131072, then 37856.
        const ssize_t got = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(chunk, limit - done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // End of input stops early and returns the count copied so far.
        if (got == 0) break;
        if (seen) seen(buffer.data(), static_cast<size_t>(got));
        if (!zolt::writeAll(out, std::string_view(buffer.data(), static_cast<size_t>(got)))) return -1;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool copyFileOnto(const std::string &source, const std::string &target, uint64_t limit, size_t chunk,
                  const ChunkSeen &seen)
{
    zolt::UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    // Without O_CREAT or O_TRUNC the target must already exist, and bytes past the copied length
    // are kept.
    zolt::UniqueFd out(open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!out) return false;
    return copyBytes(in.get(), out.get(), limit, chunk, seen) >= 0;
}

}  // namespace updt
