// Writing section files: a section from a string hash, appended, replaced, renamed or
// deleted.
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <zolt/error.h>
#include <zolt/section_file.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/file_rewrite.h"
#include "file/kv_format.h"
#include "file/line_match.h"
#include "common/line_reader.h"
#include "common/write_out.h"
#include "file/key_line.h"
#include "string/sz_hash_walk.h"
#include "file/section_grammar.h"
#include "file/text_open.h"

namespace zolt {

namespace {

// What a section writer is about to write must read back as written: an acceptable
// format, a name that a header can carry, and entries whose keys follow the key writers'
// rule and do not start with "[" (a key "[x" would write a new header and move the
// following entries into it), and whose values hold no line end.
bool isWritableSection(const char *name, const SLIBSzHash *entries, const char *format)
{
    if (!isKeyValueFormat(format)) return false;
    if (name && !isWritableSectionName(name)) return false;
    if (!entries) return true;
    return forEachSzHashEntry(entries, [](const char *key, const char *value) {
        return key[0] != '[' && kv::isWritableKey(key) && kv::isWritableValue(value);
    });
}

// Appends the text of a section to text: the header (when name is given) and one line
// per live entry in slot order. The section has passed isWritableSection.
void appendSection(std::string &text, const char *name, const SLIBSzHash *entries, const char *format)
{
    if (name) text.append("[").append(name).append("]\n");
    if (!entries) return;
    forEachSzHashEntry(entries, [&](const char *key, const char *value) {
        return formatKeyValue(text, format, key, value);
    });
}

}  // namespace

}  // namespace zolt

using namespace zolt;

extern "C" int SLIBFileHash2File(FILE *pFile, const char *szName, SLIBSzHash *pEntries, const char *szFormat)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pFile || !isWritableSection(szName, pEntries, szFormat)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // Composed first: nothing is written unless all of it can be.
        std::string text;
        appendSection(text, szName, pEntries, szFormat);
        if (!writeOut(pFile, text)) return -1;
        return 0;
    });
}

extern "C" int ErrSLIBFileAddSection(const char *szPath, const char *szName, SLIBSzHash *pEntries,
                                     const char *szFormat)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szPath || !szName || !pEntries || !isWritableSection(szName, pEntries, szFormat))
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        UniqueFile file = openTextFile(szPath, "r+");
        if (!file) return -1;
        LineReader reader(file.get());
        bool empty = true;
        bool endsWithNewline = true;
        while (reader.next()) {
            if (isHeaderOf(reader.line(), szName)) return 0;
            empty = false;
            endsWithNewline = reader.hasNewline();
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", szPath);
        // The section starts on a line of its own (an empty file gets a blank first line).
        // It is composed first and appended in one write, so nothing is appended unless
        // all of it can be.
        std::string text = empty || !endsWithNewline ? "\n" : "";
        appendSection(text, szName, pEntries, szFormat);
        if (fseek(file.get(), 0, SEEK_END) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "seek to the end of %s", szPath);
        if (!writeOut(file.get(), text)) return -1;
        if (fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0 || fclose(file.release()) != 0)
            return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "sync of %s", szPath);
        return 1;
    });
}

extern "C" int ErrSLIBFileModifySection(const char *szPath, const char *szOldName, const char *szNewName,
                                        SLIBSzHash *pEntries, int iMode, const char *szFormat)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const bool replace = (iMode & SLIB_SECTION_REPLACE) != 0;
        const char *header = szNewName ? szNewName : szOldName;
        if (!szPath || !szOldName || (replace && !isWritableSection(header, pEntries, szFormat)))
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        std::string replacement;
        if (replace) appendSection(replacement, header, pEntries, szFormat);
        FileRewrite rewrite;
        if (!rewrite.begin(szPath)) return -1;
        LineReader reader(rewrite.in());
        bool found = false;
        bool inTarget = false;
        while (reader.next()) {
            std::string_view line = reader.line();
            if (startsSection(line)) {
                inTarget = isHeaderOf(line, szOldName);
                if (inTarget) {
                    found = true;
                    if (!rewrite.write(replacement)) return -1;
                    continue;
                }
            } else if (inTarget && !isCommentLine(reader.data())) {
                continue;  // the old entries go; comments stay after the new ones
            }
            if (!rewrite.write(line)) return -1;
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", szPath);
        if (!found) {  // nothing to change: the target stays as it is
            return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        }
        return rewrite.commit() ? 1 : -1;
    });
}

extern "C" int ErrSLIBFileSetSection(const char *szPath, const char *szOldName, const char *szNewName,
                                     SLIBSzHash *pEntries, const char *szFormat)
{
    if (!pEntries) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ErrSLIBFileModifySection(szPath, szOldName, szNewName, pEntries, SLIB_SECTION_REPLACE, szFormat);
}
