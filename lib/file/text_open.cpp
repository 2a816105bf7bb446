#include "file/text_open.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/error_site.h"

namespace zolt {

UniqueFile openTextFile(const char *path, const char *mode, bool *missing, struct stat *st)
{
    if (missing) *missing = false;
    UniqueFile f(fopen(path, mode));
    if (!f) {
        if (missing && errno == ENOENT) {
            *missing = true;
        } else {
            ZOLT_SET_ERR(SLIB_E_OPEN);
        }
        return nullptr;
    }
    struct stat local;
    if (!st) st = &local;
    if (fstat(fileno(f.get()), st) != 0) {
        ZOLT_SET_ERR(SLIB_E_STAT);
        return nullptr;
    }
    if (S_ISDIR(st->st_mode)) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        return nullptr;
    }
    return f;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ZOLT_SET_ERR(SLIB_E_WRITE);
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool createTextFile(const char *path, std::string_view text, std::string_view tail)
{
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        return false;
    }
    bool ok = writeAll(fd.get(), text) && writeAll(fd.get(), tail);
    if (ok && fsync(fd.get()) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        ok = false;
    }
    if (ok && close(fd.release()) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        ok = false;
    }
    if (!ok) {
        fd.reset();
        unlink(path);
    }
    return ok;
}

}  // namespace zolt
