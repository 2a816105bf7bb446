// Replaces a file by a complete new version: the new contents go to a temporary file
// beside the target (mkstemp), which is flushed, synced, given the old owner and mode,
// and renamed over the target; the directory is synced after the rename. A target that
// is a symbolic link is followed: the file it names is replaced, in its own directory.
// The target must be a regular file (never opened blocking, so a FIFO cannot hang a
// writer). On any failure the target stays as it was and the temporary file is removed.
// Every rewriting writer of the library goes through here.
#pragma once

#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zolt {

class FileRewrite {
public:
    enum class Missing {
        Fail,          // a target that cannot be opened fails with SLIB_E_OPEN
        FailSilently,  // ... fails without setting a code (the caller decides)
        // Start from an empty file (the caller's user and group) when the target does not
        // exist; any other reason it cannot be opened fails with SLIB_E_OPEN, so a file
        // that exists is never replaced by one built from nothing.
        CreateIfAbsent,
    };

    FileRewrite() = default;
    ~FileRewrite() { abandon(); }
    FileRewrite(const FileRewrite &) = delete;
    FileRewrite &operator=(const FileRewrite &) = delete;

    // Opens the target for reading and creates the temporary file for writing.
    // Codes: SLIB_E_STAT (fstat), SLIB_E_OPEN (not a regular file, temporary file).
    bool begin(const char *path, Missing missing = Missing::Fail);
    // True after begin() failed because the target could not be opened.
    bool targetMissing() const { return targetMissing_; }
    // Permission bits a new file gets under Missing::CreateIfAbsent: 0644 unless
    // set before begin(); kProcessDefaultMode means 0666 under the process's umask.
    static constexpr mode_t kProcessDefaultMode = static_cast<mode_t>(-1);
    void setNewFileMode(mode_t mode) { newFileMode_ = mode; }
    static mode_t processDefaultMode();

    FILE *in() const { return in_; }  // null when the target did not exist
    FILE *out() const { return out_; }

    // Writes bytes to the new version; SLIB_E_WRITE on failure.
    bool write(std::string_view bytes);
    // Flushes, syncs, copies owner and mode, closes, renames over the target and syncs
    // the directory. Codes: SLIB_E_WRITE, SLIB_E_RENAME.
    bool commit() { return finish() && publish(); }
    // The two halves of commit, for writers that replace several files together: finish
    // every new version first (flush, owner and mode, sync, close; SLIB_E_WRITE), then
    // publish each (rename over the target, sync of its directory; SLIB_E_RENAME). A
    // failed half abandons.
    bool finish();
    bool publish();
    // The new version gets this mode whatever the target had (files holding secrets).
    void forceMode(mode_t mode) { forcedMode_ = mode & 07777; }
    // Before begin(): the new version is written to the fixed name target + suffix rather
    // than a random one, for writers that hold a lock over the file and must find their new
    // versions again after a crash; whatever is at that name is removed first.
    void setTempSuffix(std::string suffix) { tempSuffix_ = std::move(suffix); }
    // After finish(): hands the finished new version over to the caller, who renames it
    // over the target; nothing is removed any more. The new version's path and the target.
    std::pair<std::string, std::string> detach();
    // Drops the new version; the target is untouched.
    void abandon();

private:
    bool failCommit(const char *what, int code);
    void syncDirectory() const;

    // Stream buffers sized to the file (within bounds), so that a settings file goes
    // through in a read or a write or two; they outlive the streams that use them.
    std::unique_ptr<char[]> inBuffer_;
    std::unique_ptr<char[]> outBuffer_;
    std::string target_;
    std::string directory_;  // of the target, made ahead: nothing may fail after the rename
    std::string tempPath_;
    std::string tempSuffix_;  // empty: a random name
    FILE *in_ = nullptr;
    FILE *out_ = nullptr;
    bool targetMissing_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    mode_t mode_ = 0644;
    mode_t newFileMode_ = 0644;
    mode_t forcedMode_ = kProcessDefaultMode;  // none
    bool finished_ = false;
};

}  // namespace zolt
