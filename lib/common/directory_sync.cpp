/*
 * Opens the directory read-only with close-on-exec and fsyncs it; the descriptor closes on return.
 */
#include "common/directory_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace zolt {

bool syncDirectory(const char *path)
{
    const UniqueFd dir(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && fsync(dir.get()) == 0;
}

}  // namespace zolt
