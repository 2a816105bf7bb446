#include "common/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace zolt {
namespace {
LogHook &hook()
{
    static LogHook h;
    return h;
}

// Writes text into out (of size bytes, cut to fit) with its control characters as C
// escapes ("\n", "\x1b"): texts from outside (names, commands, lines of files) must not
// start a log line of their own or steer a terminal. A line feed that ends the message is
// the end of the line and stays.
void escapeControls(const char *text, char *out, size_t size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    size_t at = 0;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 0x20 && c != 0x7f) || (c == '\n' && p[1] == '\0')) {
            if (at + 1 >= size) break;
            out[at++] = static_cast<char>(c);
            continue;
        }
        char escaped[5];
        const char *named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
        if (named) std::snprintf(escaped, sizeof escaped, "%s", named);
        else std::snprintf(escaped, sizeof escaped, "\\x%c%c", kHex[c >> 4], kHex[c & 15]);
        const size_t n = std::strlen(escaped);
        if (at + n >= size) break;
        std::memcpy(out + at, escaped, n);
        at += n;
    }
    out[at] = '\0';
}

}  // namespace

void setLogHook(LogHook h) { hook() = std::move(h); }

// Never throws: it runs on failure paths, also while memory is short. A message goes
// through buffers on the stack; one that does not fit is cut rather than lost.
void logf(int priority, const char *format, ...) noexcept
{
    char raw[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(raw, sizeof raw, format, args);
    va_end(args);
    char message[2048];
    escapeControls(raw, message, sizeof message);
    syslog(priority, "%s", message);
    if (!hook()) return;
    try {
        hook()(priority, message);
    } catch (...) {
        // A watcher that cannot take the message misses it; the system log has it.
    }
}

}  // namespace zolt
