/*
 * Supports dumps that rewrite only changed account records. Change notes are stored as empty
 * control records under "#ZOLT@CHANGED@" followed by the key, gathered by walking the sorted
 * records, and deleted after a dump. Each dumped file's version is stored, and readDumpedFiles
 * reads every file whole and checks it against those versions before the dump reuses the text.
 * splitLines then splits that text into lines.
 */
#include "account/dump_notes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zolt/error.h>

#include "account/cache_value.h"
#include "bdb/source_stamp.h"
#include "common/fail.h"
#include "common/unique_fd.h"

namespace zolt::account {

namespace {

constexpr std::string_view kChangedPrefix = "#ZOLT@CHANGED@";
constexpr std::string_view kDumpedKey = "#ZOLT@DUMPED@STAMP";

// The whole of a regular file and the version read (fstat of the descriptor read).
bool readWhole(const char *path, FileText &text, struct stat &st)
{
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps a FIFO from blocking the open;
    // S_ISREG then refuses anything but a regular file.
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const size_t size = static_cast<size_t>(st.st_size);
    char *bytes = text.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 before size bytes means the file shrank after fstat.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    char more;
    // Any byte past the fstat size means the file grew, so the text would not match its version.
    return ::read(fd.get(), &more, 1) == 0;  // the size stat gave is the whole file
}

}  // namespace

char *FileText::resize(size_t size)
{
    // make_unique_for_overwrite leaves the bytes unset, which saves clearing a buffer the read
    // fills anyway.
    bytes_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
    return bytes_.get();
}

bool readDumpedFiles(ZOLTBDB *db, std::span<const char *const> paths, std::vector<FileText> &texts)
{
    // The error code is saved and restored, so a failed read or mismatch leaves the caller's error
    // state as it was.
    const int code = SLIBErrorGet();
    std::vector<struct stat> versions(paths.size());
    texts.clear();
    texts.resize(paths.size());
    bool read = true;
    for (size_t i = 0; read && i < paths.size(); ++i) read = readWhole(paths[i], texts[i], versions[i]);
    // Only a result of 1 counts as a match; any other result, failure included, means the files
    // must be read afresh.
    read = read && bdb::sourceStampsMatch(db, kDumpedKey, versions) == 1;
    SLIBErrorSet(code);
    return read;
}

bool noteChanged(ZOLTBDB *db, std::string_view key)
{
    std::string note(kChangedPrefix);
    note += key;
    return setText(db, note, "");
}

bool changedKeys(ZOLTBDB *db, std::vector<std::string> &keys)
{
    // The control records sort before every key that starts with a letter or digit.
    return walk(db, false, [&](std::string_view key, std::string_view) {
        if (key.substr(0, kChangedPrefix.size()) == kChangedPrefix) keys.emplace_back(key.substr(kChangedPrefix.size()));
        // The walk goes on while keys start with "#" or a lower byte and stops at the first key
        // after that.
        return key.empty() || key[0] <= '#';
    });
}

bool forgetChanges(ZOLTBDB *db, const std::vector<std::string> &keys)
{
    for (const std::string &key : keys)
        if (!deleteText(db, std::string(kChangedPrefix) + key)) return false;
    return true;
}

bool storeDumpedVersions(ZOLTBDB *db, std::span<const char *const> paths)
{
    std::vector<struct stat> versions(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        if (stat(paths[i], &versions[i]) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_STAT, "stat(%s)", paths[i]);
    return bdb::storeSourceStamps(db, kDumpedKey, versions) == 0;
}

bool splitLines(std::string_view text, std::vector<std::string_view> &lines)
{
    // Empty text is accepted with no lines.
    if (!text.empty() && text.back() != '\n') return false;
    lines.reserve(lines.size() + text.size() / 48);  // account lines are rarely shorter
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // The text ends with "\n", so find always finds one and end is never npos.
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

}  // namespace zolt::account
