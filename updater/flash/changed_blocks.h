// The erase blocks a partition's write really has to touch. A NOR block costs a long erase
// and wears with each one, so the write leaves alone every block that already holds what
// the image wants there (the image's bytes, then erased flash to the partition's end), and
// does not erase a block that is erased already.
#pragma once

#include <stdint.h>

#include <vector>

#include "common/unique_fd.h"

namespace updt {

struct ChangedBlocks {
    uint32_t eraseSize = 0;
    std::vector<bool> changed;  // per erase block of the partition

    // True when the bytes [offset, offset + length) lie in blocks that must be written.
    bool touches(uint64_t offset, uint64_t length) const;
};

// An open file and the path that names it in the messages. The write stage opens a flash
// device once (read and write) for all the steps of an attempt: each open of a flash device
// costs about as much as reading an erase block.
struct OpenFile {
    const char *path;
    int fd;
};

// A file known to hold what the partition holds, from its first byte: the proven backup
// of a partition that nothing has written since. Only its first length bytes count.
struct KnownContents {
    zolt::UniqueFd fd;
    uint64_t length = 0;
};

// Reads the partition on device and the image block by block, marks each block whose
// contents differ from the image's (imageLength bytes, erased flash after them), and erases
// every marked block that is not erased already. caller names the messages. false (logged)
// when the device or the image cannot be read or a block cannot be erased.
//
// With known, a block that lies wholly inside both the image and the known bytes is judged
// from the known copy instead of the device. The caller compares every image byte on the
// device after the write, so a copy that is wrong costs an attempt, never a wrong block;
// the blocks after the image, which that compare does not cover, are always read from the
// device.
bool eraseChangedBlocks(const char *caller, const OpenFile &device, const char *image, uint64_t imageLength,
                        ChangedBlocks &blocks, const KnownContents *known = nullptr);

// Whether a copy advances the write stage's progress (the write) or not (the roll-back).
enum class Progress { Report, Silent };

// Copies image (cbSize bytes) to the start of device as UPDTCopyFile does, with the same
// messages and, when report says so, the same progress values as transfers of cbStep bytes
// would give (the transfers themselves are erase-block sized), writing only the chunks that
// lie in changed blocks (erased by eraseChangedBlocks). 0, or -1 as UPDTCopyFile.
int copyChangedBlocks(const char *image, const OpenFile &device, uint64_t cbSize, int cbStep, const ChangedBlocks &blocks,
                      Progress report);

// UPDTVerifyFile of the write stage: the same comparison, messages and progress values as
// with chunks of cbStep bytes, read in erase-block sized transfers.
int verifyWrittenImage(const char *image, const OpenFile &device, uint64_t cbSize, int cbStep);

}  // namespace updt
