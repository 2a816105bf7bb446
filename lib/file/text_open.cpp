/*
 * Opens existing text files through openRegularFile, mapping the fopen mode to open flags. Creates
 * new files with their first contents through a raw descriptor, and removes the file again if any
 * step fails.
 */
#include "file/text_open.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "common/fail.h"
#include "common/regular_file.h"
#include "common/write_out.h"

namespace zolt {

UniqueFile openTextFile(const char *path, const char *mode, bool *missing, struct stat *st)
{
    // Only the exact mode "r" opens read-only; any other mode, such as "r+", opens read-write.
    const int flags = strcmp(mode, "r") == 0 ? O_RDONLY : O_RDWR;
    return openRegularFile(path, flags, mode, missing, st);
}

bool createTextFile(const char *path, std::string_view text, std::string_view tail)
{
    // O_EXCL makes creation fail on an existing path, so nothing present is truncated. The 0666 is
    // then reduced by the process umask.
    UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "create(%s)", path);
    bool ok = writeAll(fd.get(), text) && writeAll(fd.get(), tail);
    if (ok && fsync(fd.get()) != 0) ok = ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "sync of %s", path);
    if (ok && close(fd.release()) != 0) ok = ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "close of %s", path);
    // reset closes the descriptor if close was never reached, and then the partly written file is
    // unlinked.
    if (!ok) {
        fd.reset();
        unlink(path);
    }
    return ok;
}

}  // namespace zolt
