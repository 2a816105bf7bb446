// SHA-256 of a stream of bytes (nettle), fed chunk by chunk as the bytes go past.
#pragma once

#include <nettle/sha2.h>

#include "common/hex.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zolt::package {

using Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

class Sha256 {
public:
    Sha256() { sha256_init(&ctx_); }
    void update(const void *data, size_t length)
    {
        sha256_update(&ctx_, length, static_cast<const uint8_t *>(data));
    }
    // The digest of everything fed so far; the hash starts again empty afterwards.
    Digest finish()
    {
        Digest d;
        sha256_digest(&ctx_, d.size(), d.data());
        return d;
    }

private:
    sha256_ctx ctx_;
};

// The digest of everything fd reads from where it stands to its end, and the number of
// bytes read; false (errno set) on a read error.
bool hashStream(int fd, Digest &digest, uint64_t &length);

using zolt::fromHex;
using zolt::toHex;

}  // namespace zolt::package
