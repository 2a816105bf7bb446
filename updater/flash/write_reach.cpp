/*
 * Answers two questions about a write stage from the plan rows in the current run's gPatchInfo.
 * The first is whether a partition's backup file can stand for what its flash range holds now. The
 * second is whether a row already compared can since have been reached by a later write. Both
 * treat the directory partition's range as rewritten by every row's entry update.
 */
#include "write_reach.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "fis_entry.h"
#include "flash_write.h"
#include "patch_table.h"
#include "run_context.h"

namespace updt {

namespace {

// True when the flash ranges of two rows share a byte.
bool overlap(const PATCHINFO &a, const PATCHINFO &b)
{
    // Ranges are half-open and widened to 64 bits, so start plus size cannot wrap, and a row of
    // size 0 overlaps nothing. A row at 0 of size 4096 and a row starting at 4096 share no byte.
    return a.size != 0 && b.size != 0 && a.start < uint64_t{b.start} + b.size && b.start < uint64_t{a.start} + a.size;
}

// True when the row lies in the directory's partition, which every row's entry update
// rewrites.
bool inDirectory(const PATCHINFO &row)
{
    RunContext &ctx = currentRun();
    for (int i = 0; i < ctx.gnPartition; ++i) {
        const PATCHINFO &other = ctx.gPatchInfo[i];
        // The row itself is skipped, so the directory's own row does not count as lying inside the
        // directory.
        if (sameName(other.part, kDirectoryName) && &other != &row && overlap(other, row)) return true;
    }
    return false;
}

}  // namespace

std::optional<KnownContents> backupStillOnFlash(int index, const ZOLTFISENTRY *pDir, int n)
{
    RunContext &ctx = currentRun();
    const PATCHINFO &row = ctx.gPatchInfo[index];
    bool writtenBefore = false;
    for (int j = 0; j < index; ++j) {
        if (!ctx.gPatchInfo[j].fneedupdate) continue;
        writtenBefore = true;
        // An earlier row that needs updating and overlaps this one has already written over part
        // of it.
        if (overlap(ctx.gPatchInfo[j], row)) return std::nullopt;
    }
    // Each earlier write also rewrote the directory, so a row overlapping it no longer holds what
    // was backed up.
    if (writtenBefore && inDirectory(row)) return std::nullopt;
    for (int i = 0; i < n; ++i) {
        const FisEntry entry(pDir, i);
        if (!sameName(entry.name(), row.part)) continue;
        // A partition that starts elsewhere than the directory read by the run says cannot have
        // its backup at its place.
        if (entry.flashBase() != row.start) return std::nullopt;
        const std::string backup = std::string(ctx.gszPackageDir) + "/" UPDT_BACKUP_DIR "/" UPDT_BACKUP_PREFIX +
                                   std::string(entry.name());
        zolt::UniqueFd fd(open(backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        // O_NOFOLLOW refuses a symbolic link, and a size differing from the entry's means the file
        // is not that partition's full image.
        if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
            static_cast<uint64_t>(st.st_size) != entry.size())
            return std::nullopt;
        return KnownContents{std::move(fd), static_cast<uint64_t>(st.st_size)};
    }
    // No entry of pDir has the row's name.
    return std::nullopt;
}

bool reachedByLaterWrites(int i)
{
    RunContext &ctx = currentRun();
    const PATCHINFO &row = ctx.gPatchInfo[i];
    // A row overlapping the directory counts as reached whatever its position, since its own entry
    // update follows its compare.
    if (inDirectory(row)) return true;
    for (int j = i + 1; j < ctx.gnPartition; ++j)
        if (ctx.gPatchInfo[j].fneedupdate && overlap(ctx.gPatchInfo[j], row)) return true;
    return false;
}

}  // namespace updt
