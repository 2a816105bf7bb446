#include "changed_blocks.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <zolt/mtd.h>

#include "common/unique_fd.h"
#include "driver_message.h"
#include "common/full_io.h"

namespace updt {

namespace {

// A changed block nearly always differs within its first bytes: the image and a known copy
// are looked at this much first, and the rest of the block is read only while they agree.
constexpr size_t kFirstLook = 4096;

bool erased(const unsigned char *bytes, size_t count)
{
    return std::all_of(bytes, bytes + count, [](unsigned char c) { return c == 0xFF; });
}

// One erase block of the partition: what the image wants there (its bytes, then erased
// flash) and what the block holds now (from the known copy or the device), each filled
// from the block's start as far as the judgement needs.
class BlockSides {
public:
    BlockSides(const OpenFile &device, int image, uint64_t imageLength, const KnownContents *known, uint32_t eraseSize)
        : device_(device), image_(image), imageLength_(imageLength), known_(known), want_(eraseSize), have_(eraseSize)
    {
    }

    // Starts on the block at offset at; fromKnown when the known copy may tell what it holds.
    void begin(uint64_t at, bool fromKnown)
    {
        at_ = at;
        fromKnown_ = fromKnown;
        wantFilled_ = haveFilled_ = 0;
    }
    // The image's first count bytes of the block, erased flash past its end; false (errno
    // set) when the image cannot be read.
    bool fillWant(size_t count)
    {
        if (count <= wantFilled_) return true;
        const uint64_t imageLeft = imageLength_ > at_ ? imageLength_ - at_ : 0;
        const size_t fromImage = static_cast<size_t>(std::min<uint64_t>(count, imageLeft));
        size_t read = wantFilled_;
        if (fromImage > wantFilled_) {
            const ssize_t got = zolt::readFullAt(image_, want_.data() + wantFilled_, fromImage - wantFilled_, at_ + wantFilled_);
            if (got < 0) return false;
            read += static_cast<size_t>(got);
        }
        std::fill(want_.begin() + static_cast<std::ptrdiff_t>(read), want_.begin() + static_cast<std::ptrdiff_t>(count), 0xFF);
        wantFilled_ = count;
        return true;
    }
    // At least the first count bytes the block holds now; false (errno set) when the device
    // cannot be read. The device is read whole in one request (each request costs far more
    // than its bytes); a known copy that cannot be read is simply not used.
    bool fillHave(size_t count)
    {
        if (count <= haveFilled_) return true;
        if (fromKnown_) {
            const size_t n = count - haveFilled_;
            if (zolt::readFullAt(known_->fd.get(), have_.data() + haveFilled_, n, at_ + haveFilled_) == static_cast<ssize_t>(n)) {
                haveFilled_ = count;
                return true;
            }
            fromKnown_ = false;
            haveFilled_ = 0;
        }
        const size_t n = have_.size() - haveFilled_;
        if (zolt::readFullAt(device_.fd, have_.data() + haveFilled_, n, at_ + haveFilled_) != static_cast<ssize_t>(n)) return false;
        haveFilled_ = have_.size();
        return true;
    }
    // Whether the first count bytes (filled on both sides) agree.
    bool same(size_t count) const { return memcmp(want_.data(), have_.data(), count) == 0; }
    // Whether what is known of the block now is erased flash.
    bool haveErased() const { return erased(have_.data(), haveFilled_); }

private:
    const OpenFile &device_;
    const int image_;
    const uint64_t imageLength_;
    const KnownContents *const known_;
    std::vector<unsigned char> want_, have_;
    uint64_t at_ = 0;
    bool fromKnown_ = false;
    size_t wantFilled_ = 0, haveFilled_ = 0;
};

}  // namespace

bool ChangedBlocks::touches(uint64_t offset, uint64_t length) const
{
    if (eraseSize == 0 || length == 0) return false;
    for (uint64_t b = offset / eraseSize; b <= (offset + length - 1) / eraseSize; ++b)
        if (b >= changed.size() || changed[b]) return true;
    return false;
}

bool eraseChangedBlocks(const char *caller, const OpenFile &device, const char *image, uint64_t imageLength,
                        ChangedBlocks &blocks, const KnownContents *known)
{
    const int dev = device.fd;
    zolt::UniqueFd img(open(image, O_RDONLY | O_CLOEXEC));
    if (!img) return UPDT_FAIL_AT_IN(false, SLIB_E_OPEN, caller, "open [%s] error: (%d) %s.", image, errno, strerror(errno));
    mtd_info_user info{};
    if (ioctl(dev, MEMGETINFO, &info) != 0 || info.erasesize == 0 || info.size % info.erasesize != 0)
        return UPDT_FAIL_AT_IN(false, SLIB_E_SYSCALL, caller, "cannot get the geometry of [%s]: (%d) %s.", device.path, errno,
                               strerror(errno));
    blocks.eraseSize = info.erasesize;
    blocks.changed.assign(info.size / info.erasesize, false);
    BlockSides sides(device, img.get(), imageLength, known, info.erasesize);
    const uint64_t knownEnd = known ? std::min(known->length, imageLength) : 0;
    const size_t whole = info.erasesize, first = std::min(kFirstLook, whole);
    const auto readFailed = [&](const char *path) {
        return UPDT_FAIL_AT_IN(false, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", path, errno, strerror(errno));
    };
    for (size_t b = 0; b < blocks.changed.size(); ++b) {
        const uint64_t at = static_cast<uint64_t>(b) * info.erasesize;
        sides.begin(at, at + info.erasesize <= knownEnd);
        errno = 0;
        if (!sides.fillWant(first)) return readFailed(image);
        if (!sides.fillHave(first)) return readFailed(device.path);
        if (sides.same(first)) {
            if (!sides.fillWant(whole)) return readFailed(image);
            if (!sides.fillHave(whole)) return readFailed(device.path);
            if (sides.same(whole)) continue;
        }
        blocks.changed[b] = true;
        // Erased flash needs no erase; a block whose first bytes are not erased needs one.
        if (sides.haveErased()) {
            if (!sides.fillHave(whole)) return readFailed(device.path);
            if (sides.haveErased()) continue;
        }
        erase_info_user range{static_cast<uint32_t>(at), info.erasesize};
        if (ioctl(dev, MEMERASE, &range) != 0)
            return UPDT_FAIL_AT_IN(false, SLIB_E_SYSCALL, caller, "Could not erase MTD device: %s, errno = %d", device.path, errno);
    }
    return true;
}

}  // namespace updt
