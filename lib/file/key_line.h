// The line grammar of key/value files, shared by every reader and writer of them.
//
// A line is looked at as C text, up to its first NUL byte (bytes after it are only ever
// copied unchanged). A line whose first character is "#" or ";" is a comment. The key
// part is the first non-empty piece before a separator character (leading separators are
// skipped); the value part is everything after the separator that ends the key part, up
// to the end of the line. Both are compared and returned after SLIBStrTrimSpace
// (whitespace at both ends, then one pair of enclosing double quotes).
#pragma once

#include <string>
#include <string_view>

#include "common/file_rewrite.h"

namespace zolt::kv {

struct LineParts {
    bool comment = false;
    // The line's text before the separator that ends the key part, exactly as it stood
    // (leading separators, spacing and quotes included); the whole line without its "\n"
    // when there is no such separator.
    std::string_view keyText;
    // The key part before trimming.
    std::string_view keyPiece;
    // True when a separator follows the key part; value is then the raw text after it,
    // with the line end if there is one.
    bool hasValue = false;
    std::string_view value;
};

// The text of a line as C sees it: up to its first NUL byte.
std::string_view lineText(std::string_view line);

// Splits a line's text at the first character of separators that ends a non-empty piece.
LineParts splitLine(std::string_view text, std::string_view separators = "=");

// What SLIBStrTrimSpace leaves of text (read as C text, up to a NUL byte), as a view into
// text, and as a copy.
std::string_view trimmedView(std::string_view text);
std::string trimmed(std::string_view text);

// True when the line assigns key: not a comment, and its key part, trimmed, is key.
// A key part that trims to nothing assigns no key.
bool assignsKey(const LineParts &parts, std::string_view key);

// A quick test that lets most lines go without splitting them: false when the line
// (as read, NUL bytes and all) cannot assign key; when true, assignsKey decides. Exact:
// the trimmed key part of a line starts at its first non-blank character after leading
// "=", or one character later behind a quote.
bool mayAssignKey(std::string_view line, std::string_view key);

// True when a line's value part holds anything before the line end.
inline bool givesValue(const LineParts &parts)
{
    return parts.hasValue && !parts.value.empty() && parts.value != "\n";
}

// Rules for what the writers put into a file, so that what they write reads back as
// written: a key is not empty, does not start with "#" or ";" (a comment), holds no "="
// or line end and is its own trimmed form (no surrounding blanks or quotes, which
// readers would strip); a value holds no line end (it would start a line of its own).
bool isWritableKey(const char *key);
bool isWritableValue(const char *value);

// Sets out to format(keyText, value); a null format means SLIB_KV_FORMAT_DEFAULT. SLIB_E_PARAM when
// value is not writable or the format is not a two-string format (keys are checked by
// the callers: keyText may be a key as it stood in the file).
bool formatLine(std::string &out, const char *format, std::string_view keyText, const char *value);

// The same, appended to out (left as it was on failure).
bool appendLine(std::string &out, const char *format, std::string_view keyText, const char *value);

// Writes the lines of a new version of a file and never glues two lines together: when
// the previous line ended without "\n" (the old file's last line, or a format without
// one), a "\n" goes out before the next line.
class LineSink {
public:
    explicit LineSink(FileRewrite &rewrite) : rewrite_(rewrite) {}
    bool put(std::string_view line);

private:
    FileRewrite &rewrite_;
    bool atLineStart_ = true;
};

}  // namespace zolt::kv
