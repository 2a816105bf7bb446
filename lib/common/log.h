// The one logging function of the library: everything goes to syslog, and tests can
// watch the messages through a hook.
#pragma once

#include <syslog.h>

#include <functional>
#include <string>

namespace zolt {

// Formats like printf and sends the message to the system log with the given priority.
// Control characters of the message are written as C escapes ("\n", "\x1b"), except a
// line feed that ends it, so that no text can start a log line of its own.
// Never throws; a message longer than 2047 bytes is cut.
void logf(int priority, const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));

// Receives every message after formatting; empty to stop watching.
using LogHook = std::function<void(int priority, const std::string &message)>;
void setLogHook(LogHook hook);

}  // namespace zolt

// Logs at error priority with the source module and line in front: "module:line ...".
#define ZOLT_LOG_ERR(fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define ZOLT_LOG_DEBUG(fmt, ...) \
    ::zolt::logf(LOG_DEBUG, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
