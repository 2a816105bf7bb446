/*
 * Writes into buf a name made of prefix, the process id and a per-process counter: "tmp" in
 * process 412 with counter 3 gives "tmp412-3".
 */
#include <string.h>
#include <unistd.h>

#include <string>

#include <zolt/event_log.h>

#include "common/fail.h"

namespace {
int g_tempNameCounter = 0;
}

extern "C" int SLIBTempNameGet(const char *prefix, char *buf, int size)
{
    if (!prefix || !buf || size < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "SLIBTempNameGet: bad parameters");
    memset(buf, 0, static_cast<size_t>(size));
    const int counter = g_tempNameCounter++;
    // The name is measured first, so one that would not fit is refused rather than cut; needed
    // must leave a byte for the terminator.
    const int needed = snprintf(nullptr, 0, "%s%d-%d", prefix, static_cast<int>(getpid()), counter);
    if (needed < 0 || needed >= size)
        return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "SLIBTempNameGet: name of %d bytes does not fit %d", needed, size);
    snprintf(buf, static_cast<size_t>(size), "%s%d-%d", prefix, static_cast<int>(getpid()), counter);
    return 0;
}
