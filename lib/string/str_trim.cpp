// Trimming of blanks and one pair of enclosing quotes: the basis of the configuration
// file grammar.
#include <climits>
#include <cstdint>
#include <cstring>

#include <zolt/str.h>

#include "common/fail.h"
#include "string/str_trim.h"

namespace {

// The whitespace of the string helpers: exactly space, tab, line feed and carriage return.
bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

namespace zolt {

std::string_view trimSpace(std::string_view text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    while (begin < end && isWhitespace(*begin)) ++begin;
    while (end > begin && isWhitespace(end[-1])) --end;
    if (end - begin > 1 && *begin == '"' && end[-1] == '"') {
        ++begin;
        --end;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace zolt

extern "C" int SLIBStrTrimSpace(char *szText, char *szOut)
{
    if (!szText) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    const size_t len = std::strlen(szText);
    // An output that starts inside the text (but not at its start) would be written over
    // the text while it is still being read.
    const uintptr_t first = reinterpret_cast<uintptr_t>(szText);
    const uintptr_t target = reinterpret_cast<uintptr_t>(szOut);
    if (szOut && target > first && target <= first + len) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");

    const std::string_view kept = zolt::trimSpace({szText, len});
    const size_t n = kept.size();
    if (n > INT_MAX) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    char *dst = szOut ? szOut : szText;
    std::memmove(dst, kept.data(), n);
    dst[n] = '\0';
    return static_cast<int>(n);
}
