#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zolt {
namespace {
LogHook &hook()
{
    static LogHook h;
    return h;
}
}  // namespace

void setLogHook(LogHook h) { hook() = std::move(h); }

void logf(int priority, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (n > 0) {
        message.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<size_t>(n));
    }
    va_end(args);
    syslog(priority, "%s", message.c_str());
    if (hook()) hook()(priority, message);
}

}  // namespace zolt
