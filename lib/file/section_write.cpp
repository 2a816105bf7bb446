// Writing section files: a section from a string hash, appended, replaced, renamed or
// deleted.
#include <string.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include <zolt/error.h>
#include <zolt/section_file.h>

#include "common/error_site.h"
#include "common/file_rewrite.h"
#include "file/kv_format.h"
#include "file/line_match.h"
#include "common/line_reader.h"
#include "file/section_grammar.h"
#include "file/text_open.h"

namespace zolt {

namespace {

// Calls f(key, value) for every live entry of the hash, in slot order.
template <typename F>
bool forEachEntry(const SLIBSzHash *hash, F f)
{
    const char *base = reinterpret_cast<const char *>(hash);
    for (int32_t i = 0; i < hash->nSlot; ++i) {
        const SLIBSzHashSlot &slot = hash->slot[i];
        if (slot.szKey == 0) continue;
        if (!f(base + slot.szKey, slot.szValue ? base + slot.szValue : "")) return false;
    }
    return true;
}

// What a section writer is about to write must read back as written: an acceptable
// format, a name that a header can carry, and keys and values without a line feed (which
// would cut the entry and let the rest pose as further entries or sections).
bool isWritableSection(const char *name, const SLIBSzHash *entries, const char *format)
{
    if (!isKeyValueFormat(format)) return false;
    if (name && !isWritableSectionName(name)) return false;
    if (!entries) return true;
    if (entries->nSlot < 0) return false;
    return forEachEntry(entries, [](const char *key, const char *value) {
        return !strchr(key, '\n') && !strchr(value, '\n');
    });
}

bool writeOut(FILE *out, std::string_view text)
{
    if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size()) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace zolt

using namespace zolt;

extern "C" int SLIBFileHash2File(FILE *out, const char *name, SLIBSzHash *entries, const char *format)
{
    if (!out || !isWritableSection(name, entries, format)) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    std::string text;
    if (name) {
        text.append("[").append(name).append("]\n");
        if (!writeOut(out, text)) return -1;
    }
    if (entries) {
        bool ok = forEachEntry(entries, [&](const char *key, const char *value) {
            text.clear();
            return formatKeyValue(text, format, key, value) && writeOut(out, text);
        });
        if (!ok) return -1;
    }
    return 0;
}

extern "C" int ErrSLIBFileAddSection(const char *path, const char *name, SLIBSzHash *entries,
                                     const char *format)
{
    if (!path || !name || !entries || !isWritableSection(name, entries, format)) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    UniqueFile file = openTextFile(path, "r+");
    if (!file) return -1;
    LineReader reader(file.get());
    bool empty = true;
    bool endsWithNewline = true;
    while (reader.next()) {
        if (isHeaderOf(reader.line(), name)) return 0;
        empty = false;
        endsWithNewline = reader.hasNewline();
    }
    if (reader.failed()) {
        ZOLT_SET_ERR(SLIB_E_READ);
        return -1;
    }
    // The section starts on a line of its own (an empty file gets a blank first line).
    if (fseek(file.get(), 0, SEEK_END) != 0 || ((empty || !endsWithNewline) && !writeOut(file.get(), "\n"))) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return -1;
    }
    if (SLIBFileHash2File(file.get(), name, entries, format) != 0) return -1;
    if (fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0 || fclose(file.release()) != 0) {
        ZOLT_SET_ERR(SLIB_E_WRITE);
        return -1;
    }
    return 1;
}

extern "C" int ErrSLIBFileModifySection(const char *path, const char *oldName, const char *newName,
                                        SLIBSzHash *entries, int mode, const char *format)
{
    const bool replace = (mode & SLIB_SECTION_REPLACE) != 0;
    const char *header = newName ? newName : oldName;
    if (!path || !oldName || (replace && !isWritableSection(header, entries, format))) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    FileRewrite rewrite;
    if (!rewrite.begin(path)) return -1;
    LineReader reader(rewrite.in());
    bool found = false;
    bool inTarget = false;
    while (reader.next()) {
        std::string_view line = reader.line();
        if (startsSection(line)) {
            inTarget = isHeaderOf(line, oldName);
            if (inTarget) {
                found = true;
                if (replace && SLIBFileHash2File(rewrite.out(), header, entries, format) != 0) return -1;
                continue;
            }
        } else if (inTarget && !isCommentLine(reader.data())) {
            continue;  // the old entries go; comments stay after the new ones
        }
        if (!rewrite.write(line)) return -1;
    }
    if (reader.failed()) {
        ZOLT_SET_ERR(SLIB_E_READ);
        return -1;
    }
    if (!found) {  // nothing to change: the target stays as it is
        ZOLT_SET_ERR(SLIB_E_NOTFOUND);
        return 0;
    }
    return rewrite.commit() ? 1 : -1;
}

extern "C" int ErrSLIBFileSetSection(const char *path, const char *oldName, const char *newName,
                                     SLIBSzHash *entries, const char *format)
{
    if (!entries) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    return ErrSLIBFileModifySection(path, oldName, newName, entries, SLIB_SECTION_REPLACE, format);
}
