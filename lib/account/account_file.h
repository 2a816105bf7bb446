// The text side shared by the account databases: reading the lines of an account file
// keyed by the upper-cased name before their first ":", splitting and checking fields.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zolt::account {

// Upper-cases name (UTF-8) for use as a cache key, refusing results of bufferSize bytes or
// more. False with the code of SLIBUnicodeUTF8StrUpper, or SLIB_E_FORMAT when too long.
bool upperKey(std::string_view name, std::string &key, int bufferSize = 492);

// True when name upper-cased (as upperKey does with bufferSize) is key. Plain ASCII names
// are compared without the Unicode tables.
bool nameHasKey(std::string_view name, std::string_view key, int bufferSize = 492);

// One line of an account file: the upper-cased text before its first ":" and the line
// without its line end.
struct KeyedLine {
    std::string key;
    std::string line;
};

// Reads the account lines of path. Lines starting with "#" and blank lines are passed
// over; every other line needs at least `colons` colons and a name that can be
// upper-cased, and no two lines may have the same key. A line that breaks these rules fails
// the whole read (SLIB_E_FORMAT, logged with the file and line number), so that a later
// write-back can never drop it. SLIB_E_OPEN when the file cannot be opened.
bool readKeyedLines(const char *path, int colons, std::vector<KeyedLine> &out, int keyBuffer = 492);

// Whether readKeyedLines could open path: false, logged and with SLIB_E_OPEN as it fails,
// when it could not.
bool canReadKeyedLines(const char *path);

// The fields of a colon-separated record, empty ones kept.
std::vector<std::string_view> splitFields(std::string_view line, char separator = ':');

// A whole decimal number (an optional "-" and digits only).
bool parseDecimal(std::string_view text, long &value);

// True when text can stand in one field of a colon-separated line: no ":" and no line end.
bool fitsField(std::string_view text);
// True when text can stand on one line: no line end.
bool fitsLine(std::string_view text);

// The index line of an account file, "#$tag$value$" (the last id handed out), and its
// reverse: the value when line (from its first "#") is that line.
std::string indexLine(const char *tag, long value);
bool parseIndexLine(std::string_view line, const char *tag, long &value);

}  // namespace zolt::account
