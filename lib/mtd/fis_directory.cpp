// The boot loader's FIS directory: reading it (ZOLTMTDGetPartitionInfo) and asking the
// kernel to rewrite one of its entries (ZOLTMTDModifyFISEntry).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/mtd.h>

#include "common/unique_fd.h"
#include "mtd/mtd_fail.h"

static_assert(sizeof(ZOLTFISENTRY) == ZOLT_FIS_ENTRY_SIZE, "a FIS directory entry is 256 bytes on flash");
static_assert(sizeof(ZOLTFISUPDATE) == 28, "the directory entry update record is 28 bytes");
static_assert(sizeof(ZOLTMTDGEOMETRY) == 8, "the geometry record is 8 bytes");

// Reads ZOLT_FIS_ENTRY_SIZE-byte entries until one that starts with 0xFF, and returns how many
// came before it, with that count times the entry size in *pcbOut. Three entries and then the end
// give 3 and 3 * ZOLT_FIS_ENTRY_SIZE. With pBuf null it only counts, so a caller can size a buffer
// first.
extern "C" int ZOLTMTDGetPartitionInfo(const char *szDevice, void *pBuf, int cbBuf, int *pcbOut)
{
    // A null buffer passes with any size; a real one needs a positive size.
    if (!szDevice || !pcbOut || (pBuf && cbBuf <= 0))
        return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    zolt::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) return ZOLT_MTD_FAIL(SLIB_E_OPEN, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
    unsigned char *out = static_cast<unsigned char *>(pBuf);
    for (int count = 0;; ++count) {
        unsigned char entry[ZOLT_FIS_ENTRY_SIZE] = {};
        // Cleared so a short read at end of file logs 0 rather than a stale errno.
        errno = 0;
        ssize_t got = read(fd.get(), entry, sizeof entry);
        if (got != static_cast<ssize_t>(sizeof entry))
            return ZOLT_MTD_FAIL(SLIB_E_READ, "%s(%d): failed to read from %s(errno = %d)", __func__, __LINE__, szDevice,
                                 errno);
        // The end entry is neither counted nor copied.
        if (entry[0] == 0xFF) {
            *pcbOut = count * ZOLT_FIS_ENTRY_SIZE;
            return count;
        }
        if (!out) continue;
        // Compared in 64 bits: a directory can hold more bytes than an int counts.
        if (static_cast<long long>(count + 1) * ZOLT_FIS_ENTRY_SIZE > cbBuf)
            return ZOLT_MTD_FAIL(SLIB_E_BUFSIZE, "%s(%d): not enough memory", __func__, __LINE__);
        // Entry count goes at offset count * ZOLT_FIS_ENTRY_SIZE, computed in size_t.
        memcpy(out + static_cast<size_t>(count) * ZOLT_FIS_ENTRY_SIZE, entry, sizeof entry);
    }
}

extern "C" int ZOLTMTDModifyFISEntry(const char *szDevice, const ZOLTFISUPDATE *pUpdate)
{
    if (!szDevice || !pUpdate) return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    zolt::UniqueFd fd(open(szDevice, O_RDWR | O_CLOEXEC));
    if (!fd)
        return ZOLT_MTD_FAIL(SLIB_E_OPEN, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, szDevice,
                             errno);
    // The ioctl gets a copy, so anything it writes into its argument does not reach *pUpdate.
    ZOLTFISUPDATE record = *pUpdate;
    if (ioctl(fd.get(), ZOLT_MTD_SET_FIS_ENTRY, &record) != 0)
        return ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__,
                             szDevice, errno);
    return 0;
}
