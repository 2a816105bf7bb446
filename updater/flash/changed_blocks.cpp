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
#include "full_io.h"

namespace updt {

namespace {

bool erased(const std::vector<unsigned char> &block)
{
    return std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0xFF; });
}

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
    std::vector<unsigned char> want(info.erasesize), have(info.erasesize);
    const uint64_t knownEnd = known ? std::min(known->length, imageLength) : 0;
    for (size_t b = 0; b < blocks.changed.size(); ++b) {
        const uint64_t at = static_cast<uint64_t>(b) * info.erasesize;
        const bool fromKnown = at + info.erasesize <= knownEnd;
        const size_t imageBytes = at >= imageLength ? 0 : static_cast<size_t>(std::min<uint64_t>(info.erasesize, imageLength - at));
        std::fill(want.begin(), want.end(), 0xFF);
        errno = 0;
        if (imageBytes > 0 && readFullAt(img.get(), want.data(), imageBytes, at) < 0)
            return UPDT_FAIL_AT_IN(false, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", image, errno, strerror(errno));
        // A known copy that cannot be read is simply not used.
        const bool readKnown = fromKnown && readFullAt(known->fd.get(), have.data(), have.size(), at) == static_cast<ssize_t>(have.size());
        if (!readKnown && readFullAt(dev, have.data(), have.size(), at) != static_cast<ssize_t>(have.size()))
            return UPDT_FAIL_AT_IN(false, SLIB_E_READ, caller, "read file [%s] error: (%d) %s.", device.path, errno,
                                   strerror(errno));
        if (want == have) continue;
        blocks.changed[b] = true;
        if (erased(have)) continue;
        erase_info_user range{static_cast<uint32_t>(at), info.erasesize};
        if (ioctl(dev, MEMERASE, &range) != 0)
            return UPDT_FAIL_AT_IN(false, SLIB_E_SYSCALL, caller, "Could not erase MTD device: %s, errno = %d", device.path, errno);
    }
    return true;
}

}  // namespace updt
