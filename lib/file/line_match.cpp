#include "file/line_match.h"

#include <limits.h>
#include <string.h>

#include <new>
#include <string_view>

#include <zolt/line_file.h>
#include <zolt/unicode.h>

#include "common/c_boundary.h"
#include "common/fail.h"

namespace zolt {

namespace {

// Upper-cases a UTF-8 text; false when it is no valid UTF-8 or too large, bad_alloc
// when memory is short.
bool upperCase(const char *text, std::string &out)
{
    size_t len = strlen(text);
    if (len > static_cast<size_t>(INT_MAX / 4)) return false;
    // Upper-casing rarely grows a text by more than half; retry with the exact size if it does.
    int size = static_cast<int>(len + len / 2 + 16);
    out.resize(static_cast<size_t>(size));
    int n = SLIBUnicodeUTF8StrUpper(text, out.data(), size);
    // Short of memory the line cannot be told to match or not: that is no answer.
    if (n < 0 && SLIBErrorGet() == SLIB_E_NOMEM) throw std::bad_alloc();
    if (n < 0) return false;
    if (n >= size) {
        if (n == INT_MAX) return false;
        size = n + 1;
        out.resize(static_cast<size_t>(size));
        if (SLIBUnicodeUTF8StrUpper(text, out.data(), size) != n) return false;
    }
    out.resize(static_cast<size_t>(n));
    return true;
}

bool matchText(std::string_view line, std::string_view pattern, int flags)
{
    if (flags & SLIB_LINE_PREFIX) return line.starts_with(pattern);
    if (flags & SLIB_LINE_SUFFIX) return line.substr(0, line.find('\n')).ends_with(pattern);
    return line.find(pattern) != std::string_view::npos;
}

}  // namespace

LineMatcher::LineMatcher(const char *pattern, int flags) : flags_(flags)
{
    if (flags & SLIB_LINE_NOCASE) {
        usable_ = upperCase(pattern, pattern_);
    } else {
        pattern_ = pattern;
    }
}

bool LineMatcher::matches(const char *line) const
{
    if (!usable_ || isCommentLine(line)) return false;
    if (!(flags_ & SLIB_LINE_NOCASE)) return matchText(line, pattern_, flags_);
    std::string upper;
    return upperCase(line, upper) && matchText(upper, pattern_, flags_);
}

}  // namespace zolt

extern "C" int SLIBFileLineMatch(const char *szLine, const char *szPattern, int iFlags)
{
    return ZOLT_C_BOUNDARY(0, [&] {
        if (!szLine || !szPattern || iFlags < 0) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
        if (zolt::isCommentLine(szLine)) return 0;
        return zolt::LineMatcher(szPattern, iFlags).matches(szLine) ? 1 : 0;
    });
}
