// Setting and removing one key of a key/value file: SLIBFileSetKeyValue and
// SLIBFileRemoveKey. Both write a complete new version through FileRewrite, so the file
// is either the old or the new one, whenever the writer stops.
#include <string>

#include <zolt/key_value.h>

#include "common/fail.h"
#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "file/key_line.h"
#include "common/line_reader.h"

using zolt::FileRewrite;
using zolt::LineReader;
namespace kv = zolt::kv;

namespace {

// The old file's lines, with the first line assigning key replaced and later ones dropped.
int setKeyValue(const char *path, const char *key, const char *value, const char *format)
{
    std::string line;
    if (!kv::isWritableKey(key)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "key \"%s\" cannot be written", key);
    if (!kv::formatLine(line, format, key, value)) return -1;
    FileRewrite rewrite;
    // A missing file is created with the process's default permissions; a file that
    // exists but cannot be read is left alone.
    rewrite.setNewFileMode(FileRewrite::kProcessDefaultMode);
    if (!rewrite.begin(path, FileRewrite::Missing::CreateIfAbsent)) return -1;
    kv::LineSink sink(rewrite);
    bool replaced = false;
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        while (reader.next()) {
            if (!kv::mayAssignKey(reader.line(), key)) {
                if (!sink.put(reader.line())) return -1;
                continue;
            }
            const kv::LineParts parts = kv::splitLine(kv::lineText(reader.line()));
            if (!kv::assignsKey(parts, key)) {
                if (!sink.put(reader.line())) return -1;
                continue;
            }
            if (replaced) continue;
            // The key is written back exactly as it stood, spacing and quotes kept.
            if (!kv::formatLine(line, format, parts.keyText, value) || !sink.put(line)) return -1;
            replaced = true;
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "read(%s)", path);
    }
    if (!replaced) {
        if (!kv::formatLine(line, format, key, value) || !sink.put(line)) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}

int removeKey(const char *path, const char *key)
{
    FileRewrite rewrite;
    if (!rewrite.begin(path, FileRewrite::Missing::FailSilently)) return -1;
    kv::LineSink sink(rewrite);
    int removed = 0;
    LineReader reader(rewrite.in());
    while (reader.next()) {
        if (kv::mayAssignKey(reader.line(), key) &&
            kv::assignsKey(kv::splitLine(kv::lineText(reader.line())), key)) {
            ++removed;
        } else if (!sink.put(reader.line())) {
            return -1;
        }
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "read(%s)", path);
    if (removed == 0) {
        rewrite.abandon();
        return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
    }
    return rewrite.commit() ? removed : -1;
}

}  // namespace

extern "C" int SLIBFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue, const char *szFormat)
{
    if (!szPath || !szKey || !szValue) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] { return setKeyValue(szPath, szKey, szValue, szFormat); });
}

extern "C" int SLIBFileRemoveKey(const char *szPath, const char *szKey)
{
    if (!szPath || !szKey) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] { return removeKey(szPath, szKey); });
}
