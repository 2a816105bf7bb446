#include "package/sha256_stream.h"

#include <errno.h>
#include <unistd.h>

#include <memory>

namespace zolt::package {

namespace {

// Large reads keep the system calls few against the hashing itself.
constexpr size_t kChunk = 256 * 1024;

}  // namespace

bool hashStream(int fd, Digest &digest, uint64_t &length)
{
    const std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
    Sha256 hash;
    length = 0;
    for (;;) {
        const ssize_t got = read(fd, buf.get(), kChunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        hash.update(buf.get(), static_cast<size_t>(got));
        length += static_cast<uint64_t>(got);
    }
    digest = hash.finish();
    return true;
}

}  // namespace zolt::package
