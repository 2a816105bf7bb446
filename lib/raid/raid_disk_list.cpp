// The member disks of an md array, from its sysfs member directories.
#include <errno.h>
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <zolt/raid.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"
#include "raid/md_path.h"

namespace {

// Releases the glob results on every return of diskListGet, the early failure returns and the
// no-match return included.
struct GlobOwner {
    glob_t matches{};
    ~GlobOwner() { globfree(&matches); }
};

// The first line of file (at most 31 characters) into line; false with the failure
// logged and recorded.
bool readFirstLine(const std::string &file, char (&line)[32])
{
    // The "e" mode opens the file close-on-exec.
    zolt::UniqueFile in(fopen(file.c_str(), "re"));
    if (!in) {
        ZOLT_LOG_DEBUG("Failed to fopen %s, errno=%m", file.c_str());
        return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
    }
    // fgets keeps the line end when it fits, so callers look for words with strstr rather than
    // comparing whole texts.
    if (!fgets(line, sizeof line, in.get())) {
        ZOLT_LOG_DEBUG("Failed to fgets %s, errno=%m", file.c_str());
        return ZOLT_FAIL_QUIET(false, SLIB_E_READ);
    }
    return true;
}

// The member status of the member directory dir, or -1.
int memberStatus(const std::string &dir)
{
    char state[32];
    if (!readFirstLine(dir + "/state", state)) return -1;
    // Faulty and error are tested before in_sync, so a state text holding both "faulty" and
    // "in_sync" counts as faulty.
    if (strstr(state, "faulty")) return SLIB_RAID_DISK_FAULTY;
    if (strstr(state, "error")) return SLIB_RAID_DISK_ERROR;
    // Any state naming neither in_sync nor spare counts as in sync; only a spare without in_sync
    // goes on to read the slot file.
    if (strstr(state, "in_sync") || !strstr(state, "spare")) return SLIB_RAID_DISK_IN_SYNC;
    char slot[32];
    if (!readFirstLine(dir + "/slot", slot)) return -1;
    // A slot text containing "none" gives an unassigned spare, any other slot text an assigned
    // one.
    return strstr(slot, "none") ? SLIB_RAID_DISK_SPARE_UNASSIGNED : SLIB_RAID_DISK_SPARE;
}

// A new node for the member directory match, or null.
SLIB_RAID_DISK *newMember(const char *match)
{
    // The device name follows the first "dev-", e.g. ".../md/dev-sda1" gives "/dev/sda1"; snprintf
    // cuts names longer than szPath.
    const char *name = strstr(match, "dev-");
    if (!name) {
        ZOLT_LOG_DEBUG("Failed to strstr %s, errno=%m", match);
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_PATH);
    }
    zolt::UniqueMalloc<SLIB_RAID_DISK> disk(static_cast<SLIB_RAID_DISK *>(calloc(1, sizeof(SLIB_RAID_DISK))));
    if (!disk) {
        ZOLT_LOG_DEBUG("Failed to calloc, errno=%m");
        return ZOLT_FAIL_QUIET(nullptr, SLIB_E_NOMEM);
    }
    snprintf(disk->szPath, sizeof disk->szPath, "/dev/%s", name + 4);
    disk->iStatus = memberStatus(match);
    // The node is freed by its owner here; readFirstLine has already recorded the error.
    if (disk->iStatus < 0) {
        ZOLT_LOG_DEBUG("Failed to get status from %s, errno=0X%X", match, SLIBErrorGet());
        return nullptr;
    }
    return disk.release();
}

// Nodes are pushed at the head, so the list runs in the reverse of glob's sorted order.
int diskListGet(int mdNumber, SLIB_RAID_DISK **ppList)
{
    const std::string pattern = "/sys/block/md" + std::to_string(mdNumber) + "/md/dev-*";
    GlobOwner found;
    const int globbed = glob(pattern.c_str(), 0, nullptr, &found.matches);
    // No member directories, or no such array, is success with an empty list.
    if (globbed == GLOB_NOMATCH) {
        *ppList = nullptr;
        return 0;
    }
    if (globbed != 0) {
        ZOLT_LOG_DEBUG("failed to glob '%s', errno=%m", pattern.c_str());
        return ZOLT_FAIL_QUIET(-1, globbed == GLOB_NOSPACE ? SLIB_E_NOMEM : SLIB_E_SYSCALL);
    }
    SLIB_RAID_DISK *list = nullptr;
    for (size_t i = 0; i < found.matches.gl_pathc; ++i) {
        const char *match = found.matches.gl_pathv[i];
        SLIB_RAID_DISK *disk = newMember(match);
        if (!disk) {
            const int code = SLIBErrorGet();
            ZOLT_LOG_DEBUG("Failed to create disk info from %s ,errno=0X%X", match, code);
            // Frees the nodes built so far; the failing node was already freed inside newMember.
            SLIBRaidDiskListFree(list);
            return -1;
        }
        disk->pNext = list;
        list = disk;
    }
    *ppList = list;
    return 0;
}

}  // namespace

// *ppList is written only when 0 is returned; a path failing mdNumberOf is rejected before sysfs
// is read.
extern "C" int SLIBRaidDiskListGet(const char *szPath, SLIB_RAID_DISK **ppList)
{
    if (!szPath || !ppList) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::optional<int> mdNumber = zolt::raid::mdNumberOf(szPath);
        if (!mdNumber) {
            ZOLT_LOG_DEBUG("invalide path %s, errno=%m", szPath);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_RAIDPATH);
        }
        return diskListGet(*mdNumber, ppList);
    });
}

// Walks the list, freeing each node after taking its successor; a null list does nothing.
extern "C" void SLIBRaidDiskListFree(SLIB_RAID_DISK *pList)
{
    while (pList) {
        SLIB_RAID_DISK *next = pList->pNext;
        free(pList);
        pList = next;
    }
}
