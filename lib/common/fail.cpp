/*
 * Records the code at its site, formats the message into a 512-byte buffer, which cuts longer
 * text, and logs it with or without the error text, restoring errno.
 */
#include "common/fail.h"

#include <stdarg.h>
#include <string.h>

#include <string>

namespace zolt {

void recordFailure(int code, const char *file, int line, int priority, int err, const char *format, ...) noexcept
{
    // Saved because formatting, strerror_r and logging may change errno.
    const int savedErrno = errno;
    SLIBErrorSetAt(code, file, line);
    char what[512];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (err != 0) {
        char errText[128];
        const char *text = strerror_r(err, errText, sizeof errText);
        logf(priority, "%s:%d %s: %s zolterr=[0x%04X]", file, line, what, text, code);
    } else {
        logf(priority, "%s:%d %s zolterr=[0x%04X]", file, line, what, code);
    }
    errno = savedErrno;
}

}  // namespace zolt
