/*
 * Formats the message into a 512-byte buffer, so longer text is cut. It logs that text at error
 * priority, records the code with the site's file and line, then puts errno back and yields -1.
 */
#include "mtd/mtd_fail.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <syslog.h>

#include <zolt/error.h>

#include "common/log.h"

namespace zolt::mtd {

int failWith(int code, const char *file, int line, const char *format, ...)
{
    const int saved = errno;
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    logf(LOG_ERR, "%s", text);
    SLIBErrorSetAt(code, file, line);
    errno = saved;
    return -1;
}

}  // namespace zolt::mtd
