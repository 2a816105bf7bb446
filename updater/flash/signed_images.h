// Signed packages inside the update run. Before anything is touched, the package is held
// against the device's policy and trusted keys (the manifest's signature, the listing,
// every file's size); while each image streams onto the flash, its SHA-256 is computed on
// the way and compared with the manifest at its end.
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "package/manifest.h"
#include "package/sha256_stream.h"

namespace updt {

struct RunContext;

// Checks the package in ctx.gszPackageDir; a verified manifest is kept in ctx for the
// image copy. False when the package is refused: logged, written to the update log, and
// the front end told why in "extramsg".
bool packageAccepted(RunContext &ctx);

// The manifest's entry for an image of the package being streamed from path; null when
// the package is unsigned or path is not a file of the package.
const zolt::package::ManifestEntry *signedImage(const char *path);

// True when digest is the image's listed SHA-256. Otherwise the image is refused for the
// rest of the run (no further attempt writes it), logged, and the front end told.
bool imageMatches(const zolt::package::ManifestEntry &entry, const zolt::package::Digest &digest);

// Hashes the chunks of an image on a thread of its own while the caller writes them to the
// flash, so that the hash costs no time of its own. start() hands over a chunk, which must
// stay unchanged until wait() returns; wait() returns once it is hashed. Without a thread
// (none could be started) each chunk is hashed in start().
class ChunkHasher {
public:
    explicit ChunkHasher(zolt::package::Sha256 &hash);
    ~ChunkHasher();
    ChunkHasher(const ChunkHasher &) = delete;
    ChunkHasher &operator=(const ChunkHasher &) = delete;

    void start(const unsigned char *bytes, size_t count);
    void wait();

private:
    void work();

    zolt::package::Sha256 &hash_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const unsigned char *bytes_ = nullptr;  // the chunk being hashed, null when none
    size_t count_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace updt
