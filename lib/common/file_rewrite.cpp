#include "common/file_rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/error_site.h"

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
    target_ = path;
    targetMissing_ = false;
    size_t bufferSize = bufferSizeFor(0);
    in_ = fopen(path, "re");
    if (!in_) {
        if (missing == Missing::CreateIfAbsent && errno != ENOENT) {
            ZOLT_SET_ERR(SLIB_E_OPEN);
            return false;
        }
        targetMissing_ = true;
        if (missing == Missing::Fail) ZOLT_SET_ERR(SLIB_E_OPEN);
        if (missing != Missing::CreateIfAbsent) return false;
        uid_ = geteuid();
        gid_ = getegid();
        mode_ = newFileMode_ == kProcessDefaultMode ? processDefaultMode() : (newFileMode_ & 07777);
    } else {
        struct stat st;
        if (fstat(fileno(in_), &st) != 0) {
            ZOLT_SET_ERR(SLIB_E_STAT);
            abandon();
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            ZOLT_SET_ERR(SLIB_E_OPEN);
            abandon();
            return false;
        }
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        mode_ = st.st_mode & 07777;
        bufferSize = bufferSizeFor(st.st_size);
        inBuffer_ = std::make_unique_for_overwrite<char[]>(bufferSize);
        setvbuf(in_, inBuffer_.get(), _IOFBF, bufferSize);
    }

    tempPath_ = target_ + ".XXXXXX";
    if (tempPath_.size() >= kMaxTempPath) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        tempPath_.clear();
        abandon();
        return false;
    }
    int fd = mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd < 0) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        tempPath_.clear();
        abandon();
        return false;
    }
    out_ = fdopen(fd, "w");
    if (!out_) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        close(fd);
        abandon();
        return false;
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
    if (bytes.empty()) return true;
    if (fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return false;
    }
    return true;
}

bool FileRewrite::finish()
{
    // Owner and mode go on before the sync, so that one sync makes all of it durable.
    const mode_t mode = forcedMode_ == kProcessDefaultMode ? mode_ : forcedMode_;
    int fd = fileno(out_);
    if (fflush(out_) != 0 || fchown(fd, uid_, gid_) != 0 || fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        abandon();
        return false;
    }
    FILE *out = out_;
    out_ = nullptr;
    if (fclose(out) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        abandon();
        return false;
    }
    finished_ = true;
    return true;
}

bool FileRewrite::publish()
{
    if (!finished_ || rename(tempPath_.c_str(), target_.c_str()) != 0) {
        ZOLT_SET_ERR(SLIB_E_RENAME);
        abandon();
        return false;
    }
    tempPath_.clear();
    abandon();
    return true;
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
