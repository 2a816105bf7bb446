// Replacing several account files as one change that a crash cannot leave half done.
//
// A writer (holding the set's lock exclusively) writes every new version to a fixed name
// beside its target and syncs it; then it writes and syncs a small commit record naming
// each new version and its target; that record's arrival under its own name (by rename)
// is the moment the change happens. Then the new versions are renamed over their targets
// in order, the directories are synced and the record is removed. Whoever next holds the
// set's lock settles what a crash left before reading any of the files: with a record it
// finishes the renames; without one it removes the new versions that never became a
// change. The files keep their formats; nothing else reads the record.
#pragma once

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_rewrite.h"

namespace zolt::account {

// One file of a set.
struct FileSetMember {
    const char *path;        // the file replaced
    const char *tempSuffix;  // its new version is written to path + tempSuffix
    mode_t forcedMode;       // FileRewrite::kProcessDefaultMode: the target's own mode is kept
};

// The files replaced together, in the order they are renamed, and their commit record.
struct FileSetLayout {
    const char *commitRecord;
    std::span<const FileSetMember> members;
};

// Settles what an interrupted replacement left (see above). 1 when it finished one, 0 when
// there was nothing to finish (new versions that never became a change are removed), -1
// with SLIB_E_RENAME (a rename failed: the record stays for the next try) or SLIB_E_FORMAT
// (a record that is not one of ours; it is left alone). The caller holds the set's lock.
int settleFileSet(const FileSetLayout &layout);

// True when anything of an interrupted replacement is there to settle (a cheap look).
bool fileSetUnsettled(const FileSetLayout &layout);

// Writes new versions of every member and replaces them as one change. Owner and mode of
// each target are kept unless the member forces a mode; a missing target is created.
class FileSetWriter {
public:
    explicit FileSetWriter(const FileSetLayout &layout) : layout_(layout) {}
    // Settles an earlier replacement and opens every new version. False with SLIB_E_OPEN;
    // or SLIB_E_WRITE when an interrupted change had to be finished first, for the caller
    // wrote from what it read before (all logged).
    bool begin();
    // Appends text to the i-th member's new version; SLIB_E_WRITE.
    bool write(size_t i, std::string_view text);
    // Syncs every new version, commits, and renames them in order. On a failure before the
    // commit no target changed; after it (SLIB_E_RENAME) the change is finished by the next
    // holder of the lock. Codes: SLIB_E_WRITE, SLIB_E_RENAME (logged).
    bool commit();

private:
    const FileSetLayout &layout_;
    std::vector<std::unique_ptr<FileRewrite>> files_;
};

}  // namespace zolt::account
