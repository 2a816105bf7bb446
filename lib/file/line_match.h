// Choosing a line by a text pattern: contained, at the start (SLIB_LINE_PREFIX) or at the
// end before the line end (SLIB_LINE_SUFFIX), optionally ignoring case (SLIB_LINE_NOCASE).
// Comment lines ("#" or ";" first) never match. A line is looked at as a C string, up to
// its first NUL byte.
#pragma once

#include <string>

namespace zolt {

class LineMatcher {
public:
    // With SLIB_LINE_NOCASE the pattern is upper-cased once here; if that fails, no line
    // matches.
    LineMatcher(const char *pattern, int flags);

    bool matches(const char *line) const;

private:
    std::string pattern_;
    int flags_;
    bool usable_ = true;
};

// True when line is a comment of a line or section file ("#" or ";" first).
inline bool isCommentLine(const char *line) { return line[0] == '#' || line[0] == ';'; }

}  // namespace zolt
