// The one-off repair of the boot loader's directory shipped on an early device generation.
#include <fcntl.h>
#include <unistd.h>

#include <errno.h>

#include <zolt/mtd.h>

#include "common/unique_fd.h"
#include "driver_message.h"
#include "fis_entry.h"
#include "flash_write.h"
#include "run_context.h"

namespace {

// One entry's values as putFisEntry writes them.
struct TemplateEntry {
    const char *name;
    uint32_t flashBase, size, dataLength;
};

// Written in this order: six entries of 256 bytes, 1536 bytes in all.
constexpr TemplateEntry kDirectory[] = {
    {"RedBoot", 0xfff00000, 0x40000, 0x3a448},   {"zImage", 0xffe00000, 0xd0000, 0xc5eda},
    {"rd.gz", 0xfff40000, 0xb0000, 0xaee2c},     {"vendor", 0xffed0000, 0x10000, 0x10000},
    {"RedBoot Config", 0xffee0000, 0x10000, 0x10000}, {"FIS Directory", 0xffff0000, 0x10000, 0x600},
};
constexpr size_t kEntries = sizeof kDirectory / sizeof kDirectory[0];

// A write interrupted by a signal is retried, and a short one goes on from where it stopped. A
// zero-byte write fails rather than looping forever.
bool writeAll(int fd, const unsigned char *p, size_t count)
{
    while (count > 0) {
        ssize_t w = write(fd, p, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        count -= static_cast<size_t>(w);
    }
    return true;
}

// Unlock, erase, write; false at the first failure (logged).
bool rewrite(const char *device)
{
    static constexpr const char *kFunc = "RecoverFISDirTable_T40VPlus_V284";
    // The partition is unlocked before the erase, and erased whole before the write. Past the 1536
    // bytes it stays erased, so the next entry starts with 0xFF, the end mark DirectoryReadBack
    // stops at.
    if (ZOLTMTDUnlockPartition(device) != 0)
        return UPDT_FAIL_AT_IN(false, SLIB_E_UNLOCK, kFunc, "ZOLTMTDUnlockPartition(%s) fail", device);
    if (ZOLTMTDErasePartition(device) != 0)
        return UPDT_FAIL_AT_IN(false, SLIB_E_IO, kFunc, "ZOLTMTDErasePartition(%s) fail", device);
    // The device is opened only after the erase, for writing alone.
    zolt::UniqueFd fd(open(device, O_WRONLY | O_CLOEXEC));
    if (!fd) return UPDT_FAIL_AT_IN(false, SLIB_E_OPEN, kFunc, "open(%s) fail", device);
    unsigned char directory[kEntries * updt::kFisEntrySize];
    for (size_t i = 0; i < kEntries; ++i) {
        const TemplateEntry &e = kDirectory[i];
        updt::putFisEntry(directory + i * updt::kFisEntrySize, e.name, e.flashBase, e.size, e.dataLength);
    }
    if (!writeAll(fd.get(), directory, sizeof directory))
        return UPDT_FAIL_AT_IN(false, SLIB_E_READ, kFunc, "write(%s) fail", device);
    return true;
}

}  // namespace

extern "C" int RecoverFISDirTable_T40VPlus_V284(void)
{
    updt::RunContext &ctx = updt::currentRun();
    // The result is taken before the lock, so the return value reports only the rewrite.
    bool ok = rewrite(ctx.gszDevMtdPartition);
    // Locked again whatever happened; a refusal is logged by the library and changes
    // nothing about the directory just written.
    if (ZOLTMTDLockPartition(ctx.gszDevMtdPartition) != 0) {
    }
    return ok ? 0 : -1;
}
