// Files root writes at fixed names in /tmp, where any user may create entries: the
// progress file and the status message file. Another user can plant a link there (to
// /etc/shadow), a hard link, or a file of their own before the run. Such an entry is never
// opened for writing and never read: only a regular file of this user with one name is
// written in place, and anything else is replaced as a whole by a new file of this user.
#pragma once

#include <functional>

#include "common/unique_fd.h"

namespace updt {

// What stands at a fixed path.
enum class OwnFile { Own, Missing, Foreign };

// Opens path with flags (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC added; a link makes it
// Foreign without being followed). Own, with the descriptor in fd, for a regular file of
// this user with one name; Missing when nothing is there; Foreign for anything else (fd
// stays empty). With create, a missing file is made (O_EXCL, mode 0666 under the umask)
// and is then Own; an entry planted meanwhile is Foreign.
OwnFile openOwnFile(const char *path, int flags, bool create, zolt::UniqueFd &fd);

// True while the open file fd is what openOwnFile accepts: a regular file of this user
// with one name (a file since removed or replaced by a rename has none).
bool isOwnSingleFile(int fd);

// Puts a new file of this user at path, whatever stands there: a private temporary file
// beside it (mkstemp) gets the mode of a new file (0666 under the umask), is filled by
// fill (descriptor and name; it may also rewrite the file by name; false abandons) and is
// renamed over the entry, so a link there is replaced, never followed, and a reader sees
// the old or the new file whole. False on failure (logged), the temporary file removed.
bool replaceWithOwnFile(const char *path, const std::function<bool(int fd, const char *name)> &fill);

}  // namespace updt
