/*
 * Writes whole texts to a stream or a descriptor and records a failure with the errno text.
 */
#include "common/write_out.h"

#include <errno.h>
#include <unistd.h>

#include "common/fail.h"

namespace zolt {

bool writeOut(FILE *out, std::string_view text)
{
    // An empty text succeeds without calling fwrite.
    if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size())
        return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "write of %zu bytes", text.size());
    return true;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero write fails instead of looping. The logged size is what was still unwritten.
        if (n <= 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "write of %zu bytes", text.size());
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace zolt
