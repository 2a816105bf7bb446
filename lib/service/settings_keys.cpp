#include "service/settings_keys.h"

#include <zolt/error.h>

#include "common/error_site.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "file/key_line.h"

namespace zolt {

namespace {

// Index of the entry whose key the line assigns, with the line's parts; -1 when none.
int assignedEntry(std::string_view line, const KeyValueList &entries, kv::LineParts &parts)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!kv::mayAssignKey(line, entries[i].first)) continue;
        parts = kv::splitLine(kv::lineText(line));
        if (kv::assignsKey(parts, entries[i].first)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

int setKeysInOrder(const char *path, const KeyValueList &entries, const char *format)
{
    std::string line;
    for (const auto &[key, value] : entries) {
        if (!kv::isWritableKey(key.c_str()) || !kv::formatLine(line, format, key, value.c_str())) {
            ZOLT_SET_ERR(SLIB_E_PARAM);
            return -1;
        }
    }
    FileRewrite rewrite;
    rewrite.setNewFileMode(FileRewrite::kProcessDefaultMode);
    if (!rewrite.begin(path, FileRewrite::Missing::CreateIfAbsent)) return -1;
    kv::LineSink sink(rewrite);
    std::vector<bool> written(entries.size(), false);
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        kv::LineParts parts;
        while (reader.next()) {
            const int i = assignedEntry(reader.line(), entries, parts);
            if (i < 0) {
                if (!sink.put(reader.line())) return -1;
                continue;
            }
            if (written[i]) continue;
            // The key is written back exactly as it stood, spacing and quotes kept.
            if (!kv::formatLine(line, format, parts.keyText, entries[i].second.c_str()) || !sink.put(line))
                return -1;
            written[i] = true;
        }
        if (reader.failed()) {
            ZOLT_SET_ERR(SLIB_E_READ);
            return -1;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (written[i]) continue;
        if (!kv::formatLine(line, format, entries[i].first, entries[i].second.c_str()) || !sink.put(line)) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}

}  // namespace zolt
