// One row of the patch plan.
#include "patch_row.h"

#include <stdio.h>
#include <sys/stat.h>

#include "driver_message.h"
#include "run_context.h"

namespace updt {

bool packagePath(const char *file, char *out, size_t size)
{
    updt::RunContext &ctx = updt::currentRun();
    // snprintf returns the full length it wanted to write. For example, with size 10 and
    // "pkg/zImage" (10 characters), len is 10, and this returns false because the terminator did
    // not fit.
    int len = snprintf(out, size, "%s/%s", ctx.gszPackageDir, file);
    return len >= 0 && static_cast<size_t>(len) < size;
}

namespace {

// This is a ceiling division: 131073 bytes with a 131072-byte block give 2 blocks, and 0 bytes
// give 0 blocks.
uint64_t blocksFor(uint64_t bytes, uint32_t eraseBlock) { return (bytes + eraseBlock - 1) / eraseBlock; }

}  // namespace

uint64_t planRow(PATCHINFO &row, const FisEntry &entry, uint32_t eraseBlock, const char *caller, const char *label)
{
    updt::RunContext &ctx = updt::currentRun();
    char path[sizeof ctx.gszPackageDir + UPDT_FILE_NAME_SIZE + 1];
    struct stat st;
    uint64_t blocks;
    row.start = entry.flashBase();
    row.size = entry.size();
    // The plan starts from scratch, so any blocks moved by an earlier resize are forgotten.
    row.nmoved = 0;
    // When the package has the image, its length decides the blocks needed and the row is marked
    // for writing. Otherwise the data length recorded in the entry is kept and the partition is
    // left as it is.
    if (packagePath(row.file, path, sizeof path) && stat(path, &st) == 0) {
        row.datalen = static_cast<uint32_t>(st.st_size);
        row.fneedupdate = 1;
        blocks = blocksFor(static_cast<uint64_t>(st.st_size), eraseBlock);
    } else {
        ::zolt::logf(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", caller, __LINE__,
                     row.file);
        row.fneedupdate = 0;
        row.datalen = entry.dataLength();
        blocks = blocksFor(row.datalen, eraseBlock);
    }
    // Whole blocks only: a size of 0x200000 with a block of 0x20000 gives 16 blocks. An image of
    // 0x210000 bytes needs 17, so the balance is -1 and the row is short.
    row.balance = static_cast<int32_t>(static_cast<int64_t>(row.size / eraseBlock) - static_cast<int64_t>(blocks));
    UPDT_NOTE("PATCHINFO: %s[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] balance[%d] "
              "fneedupdate[%d]",
              label, row.part, row.file, row.start, static_cast<int>(row.size), row.datalen,
              static_cast<int>(blocks), row.balance, static_cast<int>(row.fneedupdate));
    // UPDTInitPatchInfo sums these values and compares the total with the blocks in the flash
    // span.
    return blocks;
}

}  // namespace updt
