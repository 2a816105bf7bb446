// The one failure path of the library. A failing site records its code with its module
// name and line, logs once through zolt::logf, and yields the function's failure value,
// all in one expression:
//
//     if (fd < 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "open(%s)", path);
//     if (!found) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
//
// The logged line reads "module:line what[: errno text] zolterr=[0xCODE]".
#pragma once

#include <errno.h>
#include <syslog.h>

#include <zolt/error.h>

#include "common/log.h"

namespace zolt {

// Records code at file:line and logs the message with the given priority; err, when not
// 0, adds its strerror text. errno is left as it was on entry.
void recordFailure(int code, const char *file, int line, int priority, int err, const char *format, ...) noexcept
    __attribute__((format(printf, 6, 7)));

}  // namespace zolt

// Records code, logs at error priority and yields value.
#define ZOLT_FAIL(value, code, fmt, ...)                                                              \
    (::zolt::recordFailure((code), __FILE_NAME__, __LINE__, LOG_ERR, 0, fmt __VA_OPT__(, ) __VA_ARGS__), \
     (value))
// The same with the text of the current errno.
#define ZOLT_FAIL_ERRNO(value, code, fmt, ...)                                                            \
    (::zolt::recordFailure((code), __FILE_NAME__, __LINE__, LOG_ERR, errno, fmt __VA_OPT__(, ) __VA_ARGS__), \
     (value))
// Logs at debug priority instead (routines whose failures are routine on some models).
#define ZOLT_FAIL_DEBUG(value, code, fmt, ...)                                                          \
    (::zolt::recordFailure((code), __FILE_NAME__, __LINE__, LOG_DEBUG, 0, fmt __VA_OPT__(, ) __VA_ARGS__), \
     (value))
// Records code without logging: for outcomes callers routinely branch on (not found,
// end of a walk), which are not failures of the system.
#define ZOLT_FAIL_QUIET(value, code) (SLIBErrorSetAt((code), __FILE_NAME__, __LINE__), (value))
