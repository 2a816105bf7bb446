// Line files: find, insert, replace or delete the line that a text pattern chooses.
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include <zolt/error.h>
#include <zolt/line_file.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/file_rewrite.h"
#include "file/line_match.h"
#include "common/line_reader.h"
#include "common/write_out.h"
#include "file/text_open.h"

namespace zolt {

namespace {

// Number (from 1) of the matching line of in: the first, or the last with SLIB_LINE_ALL;
// 0 when none matches. False with SLIB_E_READ when reading fails.
bool findLine(FILE *in, const char *pattern, int flags, uint64_t &found)
{
    LineMatcher matcher(pattern, flags);
    LineReader reader(in);
    found = 0;
    for (uint64_t number = 1; reader.next(); ++number) {
        if (!matcher.matches(reader.data())) continue;
        found = number;
        if (!(flags & SLIB_LINE_ALL)) break;
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(false, SLIB_E_READ, "read");
    return true;
}

// Rewrites path with text and "\n" written at line number `at` (nothing when text is
// null); the old line at `at` is dropped when replace is set, else kept after the text.
// When the file has fewer lines, the text goes after the last one, on a line of its own.
int rewriteAt(const char *path, uint64_t at, const char *text, bool replace)
{
    FileRewrite rewrite;
    if (!rewrite.begin(path)) return -1;
    LineReader reader(rewrite.in());
    auto writeText = [&] { return !text || (rewrite.write(text) && rewrite.write("\n")); };
    bool written = false;
    bool endsWithNewline = true;
    for (uint64_t number = 1; reader.next(); ++number) {
        if (number == at) {
            if (!writeText()) return -1;
            written = true;
            if (replace) continue;
        }
        if (!rewrite.write(reader.line())) return -1;
        endsWithNewline = reader.hasNewline();
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", path);
    if (!written) {
        if (replace) {  // the file lost the line since it was found
            return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        }
        if (!endsWithNewline && !rewrite.write("\n")) return -1;
        if (!writeText()) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}

// Appends line and "\n" at the end of the open file, in place. A last line without a line
// end gets one first, so the new line never joins it.
int appendInPlace(UniqueFile file, const char *line)
{
    int fd = fileno(file.get());
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "seek to the end");
    if (end > 0) {
        char last;
        if (pread(fd, &last, 1, end - 1) != 1) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read of the last byte");
        if (last != '\n' && !writeAll(fd, "\n")) return -1;
    }
    if (!writeAll(fd, line) || !writeAll(fd, "\n")) return -1;
    if (fsync(fd) != 0 || fclose(file.release()) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "sync");
    return 1;
}

}  // namespace

}  // namespace zolt

using namespace zolt;

extern "C" int SLIBFileGetLine(const char *szPath, const char *szPattern, char *szBuf, int cbBuf, int iFlags)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szPath || !szPattern || !szBuf || cbBuf <= 0 || iFlags < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        UniqueFile file = openTextFile(szPath, "r");
        if (!file) return -1;
        LineMatcher matcher(szPattern, iFlags);
        LineReader reader(file.get());
        const size_t capacity = static_cast<size_t>(cbBuf);
        size_t result = 0;  // length of the matching line without its line end, plus one
        while (reader.next()) {
            if (!matcher.matches(reader.data())) continue;
            memset(szBuf, 0, capacity);
            size_t len = reader.size() - (reader.hasNewline() ? 1 : 0);
            result = len + 1;
            if (result <= capacity) memcpy(szBuf, reader.data(), len);
            if (!(iFlags & SLIB_LINE_ALL)) break;
        }
        if (reader.failed()) {
            memset(szBuf, 0, capacity);
            return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", szPath);
        }
        if (result > capacity) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
        if (result == 0) return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        return static_cast<int>(result);
    });
}

extern "C" int SLIBFileAddLine(const char *szPath, const char *szPattern, const char *szLine, int iFlags)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szPath || !szLine || iFlags < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // A line end inside the text would add a line of its own choosing to the file.
        if (strchr(szLine, '\n')) return ZOLT_FAIL(-1, SLIB_E_PARAM, "the new line holds a line end");
        bool missing;
        UniqueFile file = openTextFile(szPath, "r+", &missing);
        if (!file) return missing && createTextFile(szPath, szLine, "\n") ? 1 : -1;

        if (!szPattern && (iFlags & SLIB_LINE_AFTER)) return appendInPlace(std::move(file), szLine);

        uint64_t at = 1;
        if (szPattern) {
            uint64_t found;
            if (!findLine(file.get(), szPattern, iFlags, found)) return -1;
            if (found == 0) return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
            at = found + ((iFlags & SLIB_LINE_AFTER) ? 1 : 0);
        }
        file.reset();
        return rewriteAt(szPath, at, szLine, false);
    });
}

extern "C" int SLIBFileSetLine(const char *szPath, const char *szPattern, const char *szLine, int iFlags)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szPath || !szPattern || iFlags < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        if (szLine && strchr(szLine, '\n')) return ZOLT_FAIL(-1, SLIB_E_PARAM, "the new line holds a line end");
        bool missing;
        UniqueFile file = openTextFile(szPath, "r", &missing);
        if (!file) {
            if (!missing) return -1;
            return createTextFile(szPath, szLine ? szLine : "", szLine ? "\n" : "") ? 1 : -1;
        }
        uint64_t found;
        if (!findLine(file.get(), szPattern, iFlags, found)) return -1;
        if (found == 0) return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        file.reset();
        return rewriteAt(szPath, found, szLine, true);
    });
}

extern "C" void SLIBFileRemove(const char *szPath)
{
    if (!szPath) {
        (void)ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
        return;
    }
    unlink(szPath);
}
