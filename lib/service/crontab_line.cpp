/*
 * Finds, replaces, adds or removes the system crontab line that runs a given command. belongsTo
 * matches a line by skipping six blank-separated fields and comparing the trimmed rest with the
 * trimmed command. findLine returns the first match without its line end; setLine rewrites the
 * file through FileRewrite, replacing the first match, appending when none matches, or dropping
 * the match when the new line is null.
 */
#include "service/crontab_line.h"

#include <errno.h>

#include <zolt/schedule.h>

#include "common/fail.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "file/text_open.h"

namespace zolt::crontab {

namespace {

constexpr std::string_view kBlanks = " \t";
// Minute, hour, day of month, month, week day, user.
constexpr int kFieldsBeforeCommand = 6;

// "  a b \t" gives "a b"; a text of blanks only gives empty.
std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

bool belongsTo(std::string_view line, std::string_view cmd)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    size_t at = line.find_first_not_of(kBlanks);
    // Blank lines and lines starting with "#" or ";" never match.
    if (at == std::string_view::npos || line[at] == '#' || line[at] == ';') return false;
    for (int field = 0; field < kFieldsBeforeCommand; ++field) {
        at = line.find_first_of(kBlanks, at);
        // A line with fewer than six fields before its command never matches.
        if (at == std::string_view::npos) return false;
        at = line.find_first_not_of(kBlanks, at);
        if (at == std::string_view::npos) return false;
    }
    const std::string_view wanted = trimmed(cmd);
    // An empty or all-blank command matches nothing.
    return !wanted.empty() && trimmed(line.substr(at)) == wanted;
}

// Returns 1 with out set, 0 when no line matches or the crontab is missing, -1 on failure.
int findLine(std::string_view cmd, std::string &out)
{
    bool missing = false;
    UniqueFile file = openTextFile(ZOLT_CRONTAB, "r", &missing);
    if (!file) return missing ? 0 : -1;
    LineReader reader(file.get());
    while (reader.next()) {
        if (!belongsTo(reader.line(), cmd)) continue;
        out.assign(reader.line());
        if (reader.hasNewline()) out.pop_back();
        return 1;
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", ZOLT_CRONTAB);
    return 0;
}

bool setLine(std::string_view cmd, const char *line)
{
    FileRewrite rewrite;
    if (!rewrite.begin(ZOLT_CRONTAB, FileRewrite::Missing::CreateIfAbsent)) return false;
    bool done = false;
    bool endsWithNewline = true;
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        while (reader.next()) {
            if (!done && belongsTo(reader.line(), cmd)) {
                done = true;
                // Only the first match is replaced, or dropped when line is null; later matches
                // are copied unchanged.
                if (line && !(rewrite.write(line) && rewrite.write("\n"))) return false;
                continue;
            }
            if (!rewrite.write(reader.line())) return false;
            // Tracked only for copied lines, since a replacing line always ends with "\n".
            endsWithNewline = reader.hasNewline();
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(false, SLIB_E_READ, "read(%s)", ZOLT_CRONTAB);
    }
    if (!done && line) {
        // A last line without its line end gets one, so that the new line never joins it.
        if (!endsWithNewline && !rewrite.write("\n")) return false;
        if (!rewrite.write(line) || !rewrite.write("\n")) return false;
    }
    // Nothing to remove: the file is left untouched rather than rewritten.
    if (!done && !line) {
        rewrite.abandon();
        return true;
    }
    return rewrite.commit();
}

}  // namespace zolt::crontab
