/*
 * Helpers for the colon-separated account files. readKeyedLines opens a file, skips comments and
 * blank lines, checks each line's colon count and keys it by its name upper-cased through
 * upperKey, refusing a name that appears twice in any letter case. nameHasKey matches a name
 * against such a key without upper-casing plain ASCII names. splitFields, parseDecimal, fitsField
 * and fitsLine take lines apart and check text before it is written back, and indexLine and
 * parseIndexLine write and read "#$tag$value$" lines.
 */
#include "account/account_file.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <zolt/unicode.h>

#include "common/fail.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"

namespace zolt::account {

bool upperKey(std::string_view name, std::string &key, int bufferSize)
{
    // The copy supplies the terminator that SLIBUnicodeUTF8StrUpper needs and a string_view lacks.
    const std::string source(name);
    key.assign(static_cast<size_t>(bufferSize), '\0');
    const int length = SLIBUnicodeUTF8StrUpper(source.c_str(), key.data(), bufferSize);
    if (length < 0) return false;
    // A result that does not fit is not copied into key, so it fails here rather than giving a
    // truncated key.
    if (length >= bufferSize) return ZOLT_FAIL(false, SLIB_E_FORMAT, "name of %d bytes is too long", length);
    key.resize(static_cast<size_t>(length));
    return true;
}

bool nameHasKey(std::string_view name, std::string_view key, int bufferSize)
{
    // ASCII letters upper-case one by one, so an ASCII start of the name must be the start
    // of the key letter for letter; from the first other byte on, the Unicode tables decide.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::string upper;
            return upperKey(name, upper, bufferSize) && upper == key;
        }
        // Reaching i == key.size() means the name is longer than the key: "Bob2" against "BOB"
        // stops at i 3.
        if (i == key.size() || (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != key[i]) return false;
    }
    // A name that is a proper prefix of the key, such as "bo" against "BOB", fails here.
    return name.size() == key.size();
}

namespace {
bool blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}
}  // namespace

namespace {
// The account file at path opened for reading; null, logged and with SLIB_E_OPEN, when it
// cannot be.
UniqueFile openKeyedLines(const char *path)
{
    UniqueFile in(fopen(path, "re"));
    if (!in) (void)ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "fopen(%s) failed", path);
    return in;
}
}  // namespace

// Opens the file only to test that it can be read; the failure is logged as in readKeyedLines.
bool canReadKeyedLines(const char *path) { return static_cast<bool>(openKeyedLines(path)); }

bool readKeyedLines(const char *path, int colons, std::vector<KeyedLine> &out, int keyBuffer)
{
    UniqueFile in = openKeyedLines(path);
    if (!in) return false;
    LineReader reader(in.get());
    std::vector<std::string> seen;
    // Numbers count every physical line, skipped ones included, so the messages point into the
    // file.
    for (long number = 1; reader.next(); ++number) {
        std::string_view line = reader.line();
        if (reader.hasNewline()) line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || blank(line)) continue;
        // A line with fewer than colons separators, or with a NUL, fails the whole read; entries
        // already appended stay in out.
        if (line.find('\0') != std::string_view::npos ||
            std::count(line.begin(), line.end(), ':') < colons)
            return ZOLT_FAIL(false, SLIB_E_FORMAT, "%s format error at line %ld", path, number);
        KeyedLine entry;
        // Without a colon, find gives npos and the whole line becomes the name.
        if (!upperKey(line.substr(0, line.find(':')), entry.key, keyBuffer))
            return ZOLT_FAIL(false, SLIB_E_FORMAT, "%s: name at line %ld cannot be upper-cased", path, number);
        entry.line = line;
        out.push_back(std::move(entry));
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(false, SLIB_E_READ, "Fail to read the end of the file %s", path);
    // The same name twice (in any letter case) would leave one of the lines out of the cache.
    std::vector<std::string_view> keys;
    for (const KeyedLine &entry : out) keys.push_back(entry.key);
    std::sort(keys.begin(), keys.end());
    const auto dup = std::adjacent_find(keys.begin(), keys.end());
    if (dup != keys.end())
        return ZOLT_FAIL(false, SLIB_E_FORMAT, "%s: name %.*s appears twice", path, static_cast<int>(dup->size()), dup->data());
    return true;
}

// Always yields at least one field: "a::b" gives "a", "" and "b", and "" gives one empty field.
std::vector<std::string_view> splitFields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

bool parseDecimal(std::string_view text, long &value)
{
    const std::string copy(text);
    // Refusing anything other than digits and '-' keeps out the spaces and '+' that strtol would
    // accept.
    if (copy.empty() || copy.find_first_not_of("-0123456789") != std::string::npos) return false;
    char *end;
    errno = 0;
    value = strtol(copy.c_str(), &end, 10);
    // A lone "-" fails on end == start, "1-2" on the leftover "-2", and a value out of range on
    // errno.
    return *end == '\0' && errno == 0 && end != copy.c_str();
}

bool fitsField(std::string_view text)
{
    // Colons are refused too, since they would split the field; fitsLine allows them.
    return text.find_first_of(":\n\r", 0) == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

bool fitsLine(std::string_view text)
{
    return text.find_first_of("\n\r", 0) == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// For example tag "T" and value 5 give "#$T$5$".
std::string indexLine(const char *tag, long value) { return "#$" + std::string(tag) + "$" + std::to_string(value) + "$"; }

bool parseIndexLine(std::string_view line, const char *tag, long &value)
{
    // The prefix is looked for at the first '#', so "x #$T$-3$rest" gives -3 and text after the
    // closing '$' is ignored.
    const size_t hash = line.find('#');
    if (hash == std::string_view::npos) return false;
    const std::string prefix = "#$" + std::string(tag) + "$";
    std::string_view rest = line.substr(hash);
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    const size_t dollar = rest.find('$');
    return dollar != std::string_view::npos && dollar > 0 && parseDecimal(rest.substr(0, dollar), value);
}

}  // namespace zolt::account
