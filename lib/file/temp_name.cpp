/*
 * Builds temporary names as prefix, process id, "-" and a process-wide counter into the caller's
 * buffer. It measures the name before writing it. For example, prefix "t", pid 412 and counter 0
 * give "t412-0", which needs cbBuf of at least 7.
 */
#include <string.h>
#include <unistd.h>

#include <string>

#include <zolt/temp_name.h>

#include "common/fail.h"

namespace {
int g_tempNameCounter = 0;
}

extern "C" int SLIBTempNameGet(const char *szPrefix, char *szBuf, int cbBuf)
{
    if (!szPrefix || !szBuf || cbBuf < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "SLIBTempNameGet: bad parameters");
    // The buffer is zeroed first, so a name that does not fit leaves an empty string when cbBuf >
    // 0.
    memset(szBuf, 0, static_cast<size_t>(cbBuf));
    const int counter = g_tempNameCounter++;
    const int needed = snprintf(nullptr, 0, "%s%d-%d", szPrefix, static_cast<int>(getpid()), counter);
    // The bound is ">=" because the terminator needs one more byte than snprintf counts. The
    // counter has already advanced here, even on failure.
    if (needed < 0 || needed >= cbBuf)
        return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "SLIBTempNameGet: name of %d bytes does not fit %d", needed, cbBuf);
    snprintf(szBuf, static_cast<size_t>(cbBuf), "%s%d-%d", szPrefix, static_cast<int>(getpid()), counter);
    return 0;
}
