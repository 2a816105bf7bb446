#include "package/sha256_stream.h"

#include <errno.h>
#include <unistd.h>

#include <memory>

namespace zolt::package {

namespace {

// Large reads keep the system calls few against the hashing itself.
constexpr size_t kChunk = 256 * 1024;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

std::string toHex(const uint8_t *bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

bool fromHex(const std::string &text, uint8_t *bytes, size_t size)
{
    if (text.size() != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

}  // namespace zolt::package
