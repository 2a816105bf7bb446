// Streaming an image onto a flash partition and comparing it back, chunk by chunk, with
// the write stage's progress.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "changed_blocks.h"
#include "common/unique_fd.h"
#include "driver_message.h"
#include "common/full_io.h"
#include "flash_compare.h"
#include "flash_write.h"
#include "progress.h"
#include "run_context.h"
#include "signed_images.h"
#include "write_progress.h"


namespace updt {

int writeStageValue()
{
    updt::RunContext &ctx = updt::currentRun();
    if (ctx.gcbPlanned == 0) return 60;
    uint64_t done = ctx.gcbDone < ctx.gcbPlanned ? ctx.gcbDone : ctx.gcbPlanned;
    return static_cast<int>(60 + 40 * done / ctx.gcbPlanned);
}

}  // namespace updt

namespace {

using zolt::readFull;
using zolt::readFullAt;
using zolt::writeFullAt;

// Reports the write stage's progress, skipping a value the same call has just written.
class StageProgress {
public:
    void report()
    {
        int value = updt::writeStageValue();
        if (value == last_) return;
        last_ = value;
        UPDTUpdateProgress('P', value);
    }

private:
    int last_ = -1;
};

zolt::UniqueMalloc<unsigned char> allocBuffer(int cb)
{
    return zolt::UniqueMalloc<unsigned char>(static_cast<unsigned char *>(malloc(static_cast<size_t>(cb))));
}

// Reads fd (path) in chunks of cbTransfer bytes up to its end and hands each chunk with
// its offset to consume. Unless report is Silent, each chunk is counted into gcbDone and
// the progress in steps of cbStep bytes (cbTransfer is a multiple of it), so the progress
// moves as it would with transfers of cbStep bytes. A source shorter than cbSize is logged
// for caller and still succeeds. 0, or -1 when a read (logged) or consume fails.
template <typename Consume>
int streamChunks(const char *caller, int fd, const char *path, unsigned char *buf, int cbTransfer, int cbStep,
                 uint64_t cbSize, updt::Progress report, Consume consume)
{
    updt::RunContext &ctx = updt::currentRun();
    StageProgress progress;
    uint64_t offset = 0;
    for (;;) {
        errno = 0;
        ssize_t got = readFull(fd, buf, static_cast<size_t>(cbTransfer));
        if (got < 0)
            return UPDT_FAIL_AT_IN(-1, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", path, errno, strerror(errno));
        if (got == 0) break;
        if (!consume(static_cast<size_t>(got), offset)) return -1;
        offset += static_cast<uint64_t>(got);
        if (report == updt::Progress::Silent) continue;
        for (ssize_t step = 0; step < got; step += cbStep) {
            ctx.gcbDone += static_cast<uint64_t>(std::min<ssize_t>(cbStep, got - step));
            progress.report();
        }
    }
    if (offset != cbSize)
        UPDT_LOG_AT_IN(caller, "read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", path,
                       static_cast<unsigned long long>(offset), static_cast<unsigned long long>(cbSize), errno,
                       strerror(errno));
    return 0;
}

// Transfers of the write stage and the roll-back: one erase block of the largest parts, a
// multiple of the progress step cbStep (and never less than it).
int transferSize(int cbStep)
{
    constexpr int kTransfer = 128 * 1024;
    return cbStep >= kTransfer ? cbStep : kTransfer / cbStep * cbStep;
}

// Copies src to the start of dst in chunks of cbTransfer bytes, writing each chunk at its
// offset, with the progress in steps of cbStep; with only, the chunks outside its changed
// blocks are left out. An image of a signed package is hashed on the way (every chunk,
// written or not) and fails the copy when it does not match the manifest.
constexpr const char *kCopyFunc = "UPDTCopyFile";
constexpr const char *kVerifyFunc = "UPDTVerifyFile";

int copyImage(const updt::OpenFile &in, const updt::OpenFile &out, uint64_t cbSize, int cbTransfer, int cbStep,
              const updt::ChangedBlocks *only, updt::Progress report)
{
    static constexpr const char *kFunc = kCopyFunc;
    const char *const src = in.path;
    const char *const dst = out.path;
    auto buf = allocBuffer(cbTransfer);
    if (!buf)
        return UPDT_FAIL_AT_IN(-1, SLIB_E_NOMEM, kFunc, "malloc [%d] fail: (%d) %s.", cbTransfer, errno, strerror(errno));
    const zolt::package::ManifestEntry *signedEntry = updt::signedImage(src);
    zolt::package::Sha256 hash;
    std::optional<updt::ChunkHasher> hasher;  // ends (and waits for its chunk) before buf goes
    if (signedEntry) hasher.emplace(hash);
    const int copied = streamChunks(kFunc, in.fd, src, buf.get(), cbTransfer, cbStep, cbSize, report,
                                    [&](size_t got, uint64_t offset) {
        if (hasher) hasher->start(buf.get(), got);
        const bool written = (only && !only->touches(offset, got)) || writeFullAt(out.fd, buf.get(), got, offset);
        if (hasher) hasher->wait();
        if (written) return true;
        return UPDT_FAIL_AT_IN(false, SLIB_E_WRITE, kFunc, "write file [%s] error: (%d) %s.", dst, errno, strerror(errno));
    });
    hasher.reset();
    if (copied == 0 && signedEntry && !updt::imageMatches(*signedEntry, hash.finish())) return -1;
    return copied;
}

// Compares szImage with the start of szDev in chunks of cbTransfer bytes, with the progress
// in steps of cbStep; a difference is logged with the offset of its step.
int verifyImage(const updt::OpenFile &image, const updt::OpenFile &dev, uint64_t cbSize, int cbTransfer, int cbStep)
{
    const char *const szImage = image.path;
    const char *const szDev = dev.path;
    auto want = allocBuffer(cbTransfer);
    auto have = allocBuffer(cbTransfer);
    if (!want || !have)
        return UPDT_FAIL_AT(-1, SLIB_E_NOMEM, "malloc [%d] fail: (%d) %s.", cbTransfer, errno, strerror(errno));

    static constexpr const char *kFunc = kVerifyFunc;
    return streamChunks(kFunc, image.fd, szImage, want.get(), cbTransfer, cbStep, cbSize, updt::Progress::Report,
                        [&](size_t got, uint64_t offset) {
        errno = 0;
        if (readFullAt(dev.fd, have.get(), got, offset) != static_cast<ssize_t>(got))
            return UPDT_FAIL_AT_IN(false, SLIB_E_READ, kFunc, "read file [%s] error: (%d) %s.", szDev, errno,
                                   strerror(errno));
        if (memcmp(want.get(), have.get(), got) == 0) return true;
        const auto differ = std::mismatch(want.get(), want.get() + got, have.get());
        const uint64_t at = offset + static_cast<uint64_t>(differ.first - want.get()) / cbStep * cbStep;
        return UPDT_FAIL_AT_IN(false, SLIB_E_IO, kFunc, "compare file [%s] vs [%s] error at offset 0x%llX", szImage,
                               szDev, static_cast<unsigned long long>(at));
    });
}

// The image opened for reading, or an empty descriptor (logged for caller).
zolt::UniqueFd openImage(const char *caller, const char *image)
{
    zolt::UniqueFd fd(open(image, O_RDONLY | O_CLOEXEC));
    if (!fd) (void)UPDT_FAIL_AT_IN(0, SLIB_E_OPEN, caller, "open [%s] error: (%d) %s.", image, errno, strerror(errno));
    return fd;
}

}  // namespace

extern "C" int UPDTCopyFile(const char *szSrc, const char *szDst, uint64_t cbSize, int cbBuffer)
{
    if (!szSrc || !szDst || cbSize == 0 || cbBuffer <= 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    const zolt::UniqueFd in = openImage(kCopyFunc, szSrc);
    if (!in) return -1;
    zolt::UniqueFd out(open(szDst, O_WRONLY | O_CLOEXEC));
    if (!out) return UPDT_FAIL_AT_IN(-1, SLIB_E_OPEN, kCopyFunc, "open [%s] error: (%d) %s.", szDst, errno, strerror(errno));
    return copyImage({szSrc, in.get()}, {szDst, out.get()}, cbSize, cbBuffer, cbBuffer, nullptr, updt::Progress::Report);
}

namespace updt {

int copyChangedBlocks(const char *image, const OpenFile &device, uint64_t cbSize, int cbStep, const ChangedBlocks &blocks,
                      Progress report)
{
    const zolt::UniqueFd in = openImage(kCopyFunc, image);
    if (!in) return -1;
    return copyImage({image, in.get()}, device, cbSize, transferSize(cbStep), cbStep, &blocks, report);
}

int verifyWrittenImage(const char *image, const OpenFile &device, uint64_t cbSize, int cbStep)
{
    const zolt::UniqueFd in = openImage(kVerifyFunc, image);
    if (!in) return -1;
    return verifyImage({image, in.get()}, device, cbSize, transferSize(cbStep), cbStep);
}

}  // namespace updt

extern "C" int UPDTVerifyFile(const char *szImage, const char *szDev, uint64_t cbSize, int cbBuffer)
{
    if (!szImage || !szDev || cbSize == 0 || cbBuffer <= 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    const zolt::UniqueFd image = openImage(kVerifyFunc, szImage);
    if (!image) return -1;
    zolt::UniqueFd dev(open(szDev, O_RDONLY | O_CLOEXEC));
    if (!dev) return UPDT_FAIL_AT(-1, SLIB_E_OPEN, "open [%s] error: (%d) %s.", szDev, errno, strerror(errno));
    return verifyImage({szImage, image.get()}, {szDev, dev.get()}, cbSize, cbBuffer, cbBuffer);
}

namespace updt {

namespace {

// A chunk size no copy of the update uses (they use 16 KiB, 8 KiB and 128 KiB).
constexpr size_t kCompareChunk = 65536;

}  // namespace

bool deviceHolds(const char *caller, const std::string &device, const std::string &file, uint64_t length, bool fQuiet)
{
    zolt::UniqueFd want(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!want) return UPDT_FAIL_AT_IN(false, SLIB_E_OPEN, caller, "open [%s] error: (%d) %s.", file.c_str(), errno, strerror(errno));
    zolt::UniqueFd have(open(device.c_str(), O_RDONLY | O_CLOEXEC));
    if (!have)
        return UPDT_FAIL_AT_IN(false, SLIB_E_OPEN, caller, "open [%s] error: (%d) %s.", device.c_str(), errno, strerror(errno));
    auto a = allocBuffer(static_cast<int>(kCompareChunk));
    auto b = allocBuffer(static_cast<int>(kCompareChunk));
    if (!a || !b) return UPDT_FAIL_AT_IN(false, SLIB_E_NOMEM, caller, "malloc [%zu] fail", kCompareChunk);
    for (uint64_t offset = 0; offset < length;) {
        const size_t want_ = static_cast<size_t>(length - offset < kCompareChunk ? length - offset : kCompareChunk);
        errno = 0;
        if (readFull(want.get(), a.get(), want_) != static_cast<ssize_t>(want_))
            return UPDT_FAIL_AT_IN(false, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", file.c_str(), errno,
                                   strerror(errno));
        errno = 0;
        if (readFull(have.get(), b.get(), want_) != static_cast<ssize_t>(want_))
            return UPDT_FAIL_AT_IN(false, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", device.c_str(), errno,
                                   strerror(errno));
        if (memcmp(a.get(), b.get(), want_) != 0 && fQuiet) return false;
        if (memcmp(a.get(), b.get(), want_) != 0)
            return UPDT_FAIL_AT_IN(false, SLIB_E_IO, caller, "compare file [%s] vs [%s] error at offset 0x%llX",
                                   file.c_str(), device.c_str(), static_cast<unsigned long long>(offset));
        offset += want_;
    }
    return true;
}

int64_t regularFileSize(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace updt
