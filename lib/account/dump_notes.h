// What lets a dump of an account set rewrite only the records that changed: notes of the
// keys changed in the cache since its text files were last written from it, and the
// version of those files that this write left. Every writer of the set's records notes the
// keys it changes before it changes them; the dump forgets the notes once the files are
// written. A note too many only rewrites text that is already right; a change without a
// note would be lost, so the notes live in the cache file itself beside the records, as
// control records ("#...") that every walk of the records passes over.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>

namespace zolt::account {

// Notes key as changed. False with the code of the store.
bool noteChanged(ZOLTBDB *db, std::string_view key);
// The keys noted since the last dump. False with the cursor's code.
bool changedKeys(ZOLTBDB *db, std::vector<std::string> &keys);
// Removes the notes of keys. False with the code of the delete.
bool forgetChanges(ZOLTBDB *db, const std::vector<std::string> &keys);

// Stores the versions of the files at paths, just written by a dump. False with the code
// of the store, or SLIB_E_STAT.
bool storeDumpedVersions(ZOLTBDB *db, std::span<const char *const> paths);
// The whole of a file as read, in a buffer that is not cleared before the read fills it
// (a dump reads megabytes of account files).
class FileText {
public:
    // A buffer of size bytes whose contents are not set.
    char *resize(size_t size);
    std::string_view view() const { return {bytes_.get(), size_}; }
    operator std::string_view() const { return view(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// Reads the whole of each file at paths into texts; true only when every one is exactly
// the version the last dump stored (none is stored after a build). Nothing is logged and
// the error state is left as it was.
bool readDumpedFiles(ZOLTBDB *db, std::span<const char *const> paths, std::vector<FileText> &texts);

// The lines of a text a dump wrote, each without its "\n"; false when the text does not
// end with one (a dump ends every line).
bool splitLines(std::string_view text, std::vector<std::string_view> &lines);

}  // namespace zolt::account
