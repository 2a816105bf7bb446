// Checks of the boot loader's directory: the entries a plan may build on, and an entry
// read back after the kernel rewrote it.
#include "directory_check.h"

#include <strings.h>

#include <string>
#include <vector>

#include "driver_message.h"
#include "fis_entry.h"
#include "flash_compare.h"
#include "run_context.h"

namespace updt {

namespace {

// The entries one 64 KiB directory block holds.
constexpr size_t kDirectoryBlockEntries = 0x10000 / sizeof(ZOLTFISENTRY);

struct Span {
    std::string name;
    uint64_t start, end;
};

}  // namespace

bool directoryIsSound(const char *caller, const ZOLTFISENTRY *pDir, int n, uint32_t eraseBlock)
{
    std::vector<Span> spans;
    uint64_t top = 0x100000000ull;
    for (int i = 0; i < n; ++i) {
        const FisEntry e(pDir, i);
        spans.push_back({std::string(e.name()), e.flashBase(), static_cast<uint64_t>(e.flashBase()) + e.size()});
        if (sameName(e.name(), kDirectoryName)) top = spans.back().end;
    }
    for (int i = 0; i < n; ++i) {
        const FisEntry e(pDir, i);
        const Span &s = spans[static_cast<size_t>(i)];
        if (e.size() == 0 || e.size() % eraseBlock != 0 || e.flashBase() % eraseBlock != 0 || e.dataLength() > e.size())
            return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller,
                                "directory entry [%s] is not a partition: base 0x%08X, size 0x%08X, data 0x%08X",
                                s.name.c_str(), e.flashBase(), e.size(), e.dataLength());
        if (s.end > top)
            return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller, "directory entry [%s] runs past the flash", s.name.c_str());
        for (size_t j = static_cast<size_t>(i) + 1; j < spans.size(); ++j) {
            if (s.start < spans[j].end && spans[j].start < s.end)
                return UPDT_FAIL_IN(false, SLIB_E_FORMAT, caller, "directory entries [%s] and [%s] overlap",
                                    s.name.c_str(), spans[j].name.c_str());
        }
    }
    return true;
}

bool directoryEntryHolds(const char *caller, std::string_view name, uint32_t base, uint32_t size, uint32_t dataLength,
                         bool fQuiet)
{
    updt::RunContext &ctx = updt::currentRun();
    // One read into room for a whole directory block (each device open costs as much as
    // the read); a larger directory is counted first and read again.
    std::vector<ZOLTFISENTRY> dir(kDirectoryBlockEntries);
    int bytes = 0;
    int n = ZOLTMTDGetPartitionInfo(ctx.gszDevMtdPartition, dir.data(), static_cast<int>(dir.size() * sizeof dir[0]), &bytes);
    if (n <= 0) {
        n = ZOLTMTDGetPartitionInfo(ctx.gszDevMtdPartition, nullptr, 0, &bytes);
        if (n <= 0) return UPDT_FAIL_IN(false, SLIB_E_READ, caller, "cannot read back the directory on %s", ctx.gszDevMtdPartition);
        dir.resize(static_cast<size_t>(n));
        if (ZOLTMTDGetPartitionInfo(ctx.gszDevMtdPartition, dir.data(), bytes, &bytes) != n)
            return UPDT_FAIL_IN(false, SLIB_E_READ, caller, "cannot read back the directory on %s", ctx.gszDevMtdPartition);
    }
    for (int i = 0; i < n; ++i) {
        const FisEntry e(dir.data(), i);
        if (e.name() != name) continue;
        if (e.flashBase() == base && e.size() == size && e.dataLength() == dataLength) return true;
        break;
    }
    if (fQuiet) return false;
    return UPDT_FAIL_IN(false, SLIB_E_IO, caller,
                        "directory entry [%.*s] does not read back as base 0x%08X, size 0x%08X, data 0x%08X",
                        static_cast<int>(name.size()), name.data(), base, size, dataLength);
}

}  // namespace updt
