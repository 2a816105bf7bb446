#include "common/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <utility>

#include "common/directory_sync.h"
#include "common/fail.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "common/write_out.h"

namespace zolt {

namespace {
constexpr size_t kMaxTempPath = 4096;

size_t bufferSizeFor(off_t fileSize)
{
    constexpr off_t kMin = 4096, kMax = 64 * 1024;
    const off_t wanted = fileSize + 1;  // the whole file and the end of it in one read
    return static_cast<size_t>(wanted < kMin ? kMin : wanted > kMax ? kMax : wanted);
}
}  // namespace

bool FileRewrite::begin(const char *path, Missing missing)
{
    abandon();
    // Through a symbolic link the file it names is rewritten, in its own directory: the
    // link stays, and every reader that goes through it sees the new version.
    target_ = resolveLastLink(path);
    const size_t slash = target_.rfind('/');
    directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
    targetMissing_ = false;
    size_t bufferSize = bufferSizeFor(0);
    bool absent = false;
    struct stat st;
    UniqueFile in = openRegularFile(target_.c_str(), O_RDONLY, "r", &absent, &st);
    if (!in && !absent) return false;
    if (!in) {
        targetMissing_ = true;
        if (missing == Missing::Fail) return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "open(%s)", path);
        if (missing != Missing::CreateIfAbsent) return false;
        uid_ = geteuid();
        gid_ = getegid();
        mode_ = newFileMode_ == kProcessDefaultMode ? processDefaultMode() : (newFileMode_ & 07777);
    } else {
        in_ = in.release();
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        bufferSize = bufferSizeFor(st.st_size);
        inBuffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
        setvbuf(in_, inBuffer_.get(), _IOFBF, bufferSize);
    }

    tempPath_ = target_ + ".XXXXXX";
    if (tempPath_.size() >= kMaxTempPath) {
        tempPath_.clear();
        abandon();
        return ZOLT_FAIL(false, SLIB_E_OPEN, "temporary name for %s too long", path);
    }
    int fd;
    if (tempSuffix_.empty()) {
        fd = mkostemp(tempPath_.data(), O_CLOEXEC);
    } else {
        tempPath_ = target_ + tempSuffix_;
        fd = unlink(tempPath_.c_str()) == 0 || errno == ENOENT
                 ? open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                 : -1;
    }
    if (fd < 0) {
        const int err = errno;
        const std::string name = tempPath_;
        tempPath_.clear();
        abandon();
        errno = err;
        return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "cannot create %s", name.c_str());
    }
    out_ = fdopen(fd, "w");
    if (!out_) {
        const int err = errno;
        close(fd);
        abandon();
        errno = err;
        return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "fdopen(%s)", target_.c_str());
    }
    outBuffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
    setvbuf(out_, outBuffer_.get(), _IOFBF, bufferSize);
    return true;
}

mode_t FileRewrite::processDefaultMode()
{
    // The umask is read from /proc so that it is never changed, not even for a moment.
    mode_t mask = 022;
    bool known = false;
    if (FILE *status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, status)) {
            unsigned value;
            if (sscanf(line, "Umask: %o", &value) == 1) {
                mask = value & 0777;
                known = true;
                break;
            }
        }
        fclose(status);
    }
    if (!known) {
        mask = umask(022);
        umask(mask);
    }
    return 0666 & ~mask;
}

bool FileRewrite::write(std::string_view bytes)
{
    return writeOut(out_, bytes);
}

bool FileRewrite::finish()
{
    // Owner and mode go on before the sync, so that one sync makes all of it durable.
    const mode_t mode = forcedMode_ == kProcessDefaultMode ? mode_ : forcedMode_;
    int fd = fileno(out_);
    if (fflush(out_) != 0 || fchown(fd, uid_, gid_) != 0 || fchmod(fd, mode) != 0 || fsync(fd) != 0)
        return failCommit("sync of", SLIB_E_WRITE);
    FILE *out = std::exchange(out_, nullptr);
    if (fclose(out) != 0) return failCommit("close of", SLIB_E_WRITE);
    finished_ = true;
    return true;
}

bool FileRewrite::publish()
{
    if (!finished_) return failCommit("unfinished new version of", SLIB_E_RENAME);
    if (rename(tempPath_.c_str(), target_.c_str()) != 0) return failCommit("rename to", SLIB_E_RENAME);
    tempPath_.clear();
    abandon();
    syncDirectory();
    return true;
}

std::pair<std::string, std::string> FileRewrite::detach()
{
    std::pair<std::string, std::string> paths{std::exchange(tempPath_, std::string()), target_};
    abandon();
    return paths;
}

bool FileRewrite::failCommit(const char *what, int code)
{
    const int err = errno;
    abandon();
    errno = err;
    return ZOLT_FAIL_ERRNO(false, code, "%s %s", what, target_.c_str());
}

void FileRewrite::syncDirectory() const
{
    // The rename is only durable once the directory is: after a power cut the completed
    // update is there. The new version is already in place whatever happens here, so a
    // failure is logged and the rewrite still counts as done.
    if (!zolt::syncDirectory(directory_.c_str()))
        ZOLT_LOG_ERR("sync of directory %s after replacing %s: %m", directory_.c_str(), target_.c_str());
}

void FileRewrite::abandon()
{
    finished_ = false;
    if (out_) {
        fclose(out_);
        out_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (in_) {
        fclose(in_);
        in_ = nullptr;
    }
}

}  // namespace zolt
