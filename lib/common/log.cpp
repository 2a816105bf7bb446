#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace zolt {
namespace {
LogHook &hook()
{
    static LogHook h;
    return h;
}
}  // namespace

void setLogHook(LogHook h) { hook() = std::move(h); }

// Never throws: it runs on failure paths, also while memory is short. A message goes
// through a buffer on the stack; one that does not fit is cut rather than lost.
void logf(int priority, const char *format, ...) noexcept
{
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    syslog(priority, "%s", message);
    if (!hook()) return;
    try {
        hook()(priority, message);
    } catch (...) {
        // A watcher that cannot take the message misses it; the system log has it.
    }
}

}  // namespace zolt
