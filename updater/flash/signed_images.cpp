/*
 * Guards signed update packages during a run. packageAccepted checks the package once and keeps
 * its verdict and manifest in the RunContext. signedImage maps a streamed file path to its
 * manifest entry, and imageMatches compares the digest computed at an image's end, marking the run
 * when they differ. ChunkHasher computes that digest on a worker thread fed one chunk at a time
 * through a mutex and condition variable: the caller calls start() with a chunk and wait() before
 * it reuses that chunk.
 */
#include "signed_images.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

#include <string.h>

#include <algorithm>

#include <zolt/package.h>

#include "driver_message.h"
#include "package/package_verify.h"
#include "progress.h"
#include "run_context.h"
#include "update_log.h"

namespace updt {

namespace {

// The status message file quotes its values: a double quote of a file name becomes a
// single one there.
void tellFrontEnd(std::string message)
{
    std::replace(message.begin(), message.end(), '"', '\'');
    // A failed status write is only noted; the caller's result does not depend on it.
    if (UPDTStatusMessageSet(message.c_str()) < 0) UPDT_NOTE("cannot write the status message [%s]", message.c_str());
}

}  // namespace

bool packageAccepted(RunContext &ctx)
{
    using namespace zolt::package;
    PackageCheck check = checkPackage(ctx.gszPackageDir, ZOLT_PACKAGE_KEY_DIR, devicePolicy(), false);
    if (check.verdict == Verdict::Refused) {
        UPDT_LOG_IN("main", "the update package is refused: %s", check.why.c_str());
        UPDTLogWrite(("The update package is refused: " + check.why).c_str());
        tellFrontEnd("The update package failed its verification (" + check.why +
                     "); nothing was changed. Please download the update again.");
        return false;
    }
    // Any verdict other than Refused is accepted. Only Verified marks the package signed;
    // otherwise signedImage returns null and no image digest is checked.
    ctx.fSignedPackage = check.verdict == Verdict::Verified;
    ctx.signedManifest = std::move(check.manifest);
    return true;
}

const zolt::package::ManifestEntry *signedImage(const char *path)
{
    const RunContext &ctx = currentRun();
    if (!ctx.fSignedPackage) return nullptr;
    const size_t cbDir = strlen(ctx.gszPackageDir);
    // The byte after the directory prefix must be '/'. With gszPackageDir "/tmp/pkg", the path
    // "/tmp/pkg/a.img" looks up "a.img", while "/tmp/pkg2/a.img" gets null.
    if (strncmp(path, ctx.gszPackageDir, cbDir) != 0 || path[cbDir] != '/') return nullptr;
    return ctx.signedManifest.find(path + cbDir + 1);
}

bool imageMatches(const zolt::package::ManifestEntry &entry, const zolt::package::Digest &digest)
{
    if (digest == entry.digest) return true;
    // Records the refusal on the current run before reporting; the false return still tells the
    // caller of the mismatch.
    currentRun().fImageRefused = true;
    const std::string why = entry.name + " does not match its SHA-256 in the manifest";
    UPDT_LOG_IN("UPDTCopyFile", "%s: the image is not written again", why.c_str());
    UPDTLogWrite(("The update package is refused: " + why).c_str());
    tellFrontEnd("The update package failed its verification (" + why +
                 "); the flash is restored. Please download the update again.");
    return false;
}

ChunkHasher::ChunkHasher(zolt::package::Sha256 &hash) : hash_(hash)
{
    // std::thread throws std::system_error when no thread can be started. thread_ then stays
    // unjoinable, which start() and the destructor test.
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        // Hashed in start() instead.
    }
}

ChunkHasher::~ChunkHasher()
{
    // Without a worker there is nothing to stop or join.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the mutex, so the worker cannot miss it between testing its predicate
        // and going to sleep.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ChunkHasher::start(const unsigned char *bytes, size_t count)
{
    if (!thread_.joinable()) {
        hash_.update(bytes, count);
        return;
    }
    {
        // Only one chunk is held at a time: the caller must have waited for the previous one, or
        // its pointer is overwritten here.
        std::lock_guard lock(mutex_);
        bytes_ = bytes;
        count_ = count;
    }
    changed_.notify_all();
}

void ChunkHasher::wait()
{
    std::unique_lock lock(mutex_);
    // Returns at once when nothing is pending, including when there is no thread, since bytes_
    // then stays null.
    changed_.wait(lock, [this] { return bytes_ == nullptr; });
}

void ChunkHasher::work()
{
    // Signals are the run's own thread's business (a stop request, a child's end).
    sigset_t all;
    sigfillset(&all);
    // Every signal is blocked on this thread only, so signals go to the run's other threads.
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return bytes_ != nullptr || stop_; });
        if (bytes_ != nullptr) {
            // Hashed outside the lock; the chunk is the caller's until it is handed back.
            const unsigned char *bytes = bytes_;
            const size_t count = count_;
            lock.unlock();
            hash_.update(bytes, count);
            lock.lock();
            // Clearing bytes_ hands the chunk back and releases wait().
            bytes_ = nullptr;
            changed_.notify_all();
            continue;
        }
        // A pending chunk is served before stop_ is looked at, so the destructor never leaves a
        // handed-over chunk unhashed.
        if (stop_) return;
    }
}

}  // namespace updt
