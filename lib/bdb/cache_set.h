// The life cycle shared by the cache sets of the account databases (users, groups, shares):
// open a set under a prefix, check it against its source text files, rebuild it beside the
// live one, swap it in by rename and mark the replaced files deprecated so that holders
// reopen. A database only describes its set with a CacheSetSpec (its files, their sources
// and its build) and calls these functions from its own open, check, rebuild and close.
//
// A set record is a plain C struct whose members include one ZOLTBDB * per file; the layout
// names each member by its offset. Records are allocated with calloc and freed with free.
//
// Safety: a set is never built where others can see it half made. A missing, damaged,
// foreign or planted file makes the whole set be built afresh in a private directory
// (mode 0700) and moved into place file by file; rebuilds of one set are serialised
// between processes by a lock file, and a process that waited for another's rebuild uses
// that one instead of rebuilding again. Files holding password hashes are mode 0600, the
// others 0644, all owned by the creating user.
#pragma once

#include <stddef.h>

#include <span>

#include <zolt/bdb.h>

namespace zolt::bdb {

struct CacheFileSpec {
    size_t handleOffset;  // offsetof(SetRecord, member) of this file's ZOLTBDB *
    const char *suffix;   // appended to the set's prefix ("" for a set of one file)
    bool duplicates;      // duplicate keys allowed (the id files)
    bool holdsSecrets;    // holds password hashes: mode 0600
    const char *source;   // text file whose modification time is stored as the sync time, or null
    bool compared;        // checked against its source (the id files are not: they share the name file's)
};

struct CacheSetSpec {
    const char *livePrefix;  // "/tmp/.db.user"
    const char *tempPrefix;  // "/tmp/.db.user.tmp": rebuilds happen in a private directory named after it
    const char *lockPath;    // lock file serialising rebuilds of this set between processes
    size_t recordSize;       // sizeof the set record
    std::span<const CacheFileSpec> files;  // in table order; the first is the name file
    // Fills a set whose files were all just created (each holds deprecated = 0) from the
    // sources, storing the sync times last (storeSyncTimes serves). 0 or -1 with a code.
    int (*build)(void *set);
    // Names used in the log lines of the life cycle.
    const char *rebuildName;   // "ZOLTUserDBRebuild"
    const char *openFileName;  // "ZOLTUserDBOpenFile"
    // The lock file bit (SLIB_LOCK_PW, ...) that the set's writers hold exclusively; 0 for
    // none. Only a process that holds it, or can take it shared at once, rebuilds and swaps
    // the live set.
    int lockBit = 0;
    // Finishes or discards a write-back of the set's text files that a crash interrupted
    // (0, or -1 with a code); run by holders of the lock before the sources are read. Null
    // when a write-back replaces a single file.
    int (*settleWrite)() = nullptr;
    // Run before a build makes any file: -1, logged and with a code as build would fail,
    // when build could not read its sources (a missing one, say), so that no set is made
    // only to be thrown away; 0 otherwise. Null when there is nothing to check.
    int (*checkSources)() = nullptr;
};

// The handle slot of file i in a set record.
ZOLTBDB *&fileOf(const CacheSetSpec &layout, void *set, size_t i);

// Opens the set under prefix (prefix + suffix per file) read-write. When a file is missing
// or cannot be used, builds the whole set afresh and moves it into place first. On success
// the set held in *slot (if any) is closed and replaced. 1 built, 0 opened, -1 failed
// (SLIB_E_PARAM for no slot, SLIB_E_NOMEM, SLIB_E_LOCK, SLIB_E_OPEN, the rename codes, or
// the code of the failed open), *slot unchanged.
int openSetAt(const CacheSetSpec &layout, const char *prefix, void **slot);

// Checks the live set held in *slot (when another process holds the set's lock as its
// writer, a set that is not current is replaced in *slot by a private one built from the
// sources, and nothing at the live names changes): each cache file must exist, be at least 8192 bytes,
// still be the file at its path, not be deprecated, and hold a readable sync time equal to
// its source's modification time and the stamp of that very version of the source. A stale or unreadable set is rebuilt and swapped in; a
// set replaced by another process is reopened. 1 rebuilt or reopened, 0 current, -1 failed
// (SLIB_E_PARAM for an empty slot; SLIB_E_ACCESS, SLIB_E_NOMEM, SLIB_E_NOENT, SLIB_E_STAT
// when a source cannot be examined; the rebuild's or the reopen's code).
int checkAndRebuildSet(const CacheSetSpec &layout, void **slot);

// Builds the set afresh and swaps it in for the live one, marking the replaced files
// deprecated. 0; -1 with SLIB_E_LOCK (also while another process writes the set), SLIB_E_OPEN (the new set could not be made),
// SLIB_E_ACCESS or SLIB_E_RENAME (a move failed; files moved before it stay).
int rebuildSet(const CacheSetSpec &layout);

// Opens the live set and, when nothing had to be built, checks it (the check's result is
// ignored). The set, or null with the code of the open. While another process holds the
// set's lock as its writer, the result is the live set when it is current and otherwise a
// private set built from the sources; the live set is then never made, rebuilt or swapped,
// so that the writer's changes cannot be dropped by a set built without them.
void *openLiveSet(const CacheSetSpec &layout);

// Closes every open file of the set and frees the record; null is ignored.
void closeSet(const CacheSetSpec &layout, void *set);

// Stores each source's modification time as the sync time of its files, and beside it the
// stamp that tells the version apart within that second (bdb/source_stamp.h). 0; -1 with
// SLIB_E_PARAM (a file of the set not open), the stat codes, or the store's code.
int storeSyncTimes(const CacheSetSpec &layout, void *set);

// Typed forms for a set record type Set.
template <typename Set>
int openSetAt(const CacheSetSpec &layout, const char *prefix, Set **slot)
{
    void *held = slot ? *slot : nullptr;
    const int r = openSetAt(layout, prefix, slot ? &held : nullptr);
    if (slot) *slot = static_cast<Set *>(held);
    return r;
}

template <typename Set>
int checkAndRebuildSet(const CacheSetSpec &layout, Set **slot)
{
    void *held = slot ? *slot : nullptr;
    const int r = checkAndRebuildSet(layout, slot ? &held : nullptr);
    if (slot) *slot = static_cast<Set *>(held);
    return r;
}

}  // namespace zolt::bdb
