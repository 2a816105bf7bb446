#include "service/settings_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <zolt/error.h>

#include "common/fail.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "file/key_line.h"

namespace zolt {

namespace {

// Characters that end the key part of a line, or enclose it.
constexpr std::string_view kKeyEnd = "= \t\r\n\"";

// Finds the entry whose key a line assigns. A line assigns a key only when the key starts
// at its first non-blank character after leading "=" (or one later, behind a quote), so
// the word there is looked up (when a key begins with its first character); keys holding a blank or a quote themselves are
// tried on every line.
class KeyIndex {
public:
    explicit KeyIndex(const KeyValueList &entries) : entries_(entries)
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string_view key = entries[i].first;
            if (key.find_first_of(kKeyEnd) == std::string_view::npos) {
                byKey_.emplace_back(key, i);
                firstChars_[static_cast<unsigned char>(key[0])] = true;
            } else {
                irregular_.push_back(i);
            }
        }
        std::sort(byKey_.begin(), byKey_.end());
        for (char c : kKeyEnd) endsKey_[static_cast<unsigned char>(c)] = true;
    }

    // Index of the entry whose key the line assigns, with the line's parts; -1 when none.
    int assigned(std::string_view line, kv::LineParts &parts) const
    {
        if (line.empty() || line[0] == '#' || line[0] == ';') return -1;
        size_t p = 0;
        while (p < line.size() && line[p] == '=') ++p;
        while (p < line.size() && isBlank(line[p])) ++p;
        if (p == line.size()) return -1;
        if (line[p] == '"') ++p;
        if (p < line.size() && firstChars_[static_cast<unsigned char>(line[p])]) {
            size_t end = p;
            while (end < line.size() && !endsKey_[static_cast<unsigned char>(line[end])]) ++end;
            const std::string_view word = line.substr(p, end - p);
            auto it = std::lower_bound(byKey_.begin(), byKey_.end(), std::pair<std::string_view, size_t>(word, 0));
            if (it != byKey_.end() && it->first == word && assigns(line, it->second, parts))
                return static_cast<int>(it->second);
        }
        for (size_t i : irregular_) {
            if (kv::mayAssignKey(line, entries_[i].first) && assigns(line, i, parts)) return static_cast<int>(i);
        }
        return -1;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool assigns(std::string_view line, size_t i, kv::LineParts &parts) const
    {
        parts = kv::splitLine(kv::lineText(line));
        return kv::assignsKey(parts, entries_[i].first);
    }

    const KeyValueList &entries_;
    std::vector<std::pair<std::string_view, size_t>> byKey_;  // sorted by key
    std::array<bool, 256> firstChars_{};  // first characters of the keys in byKey_
    std::array<bool, 256> endsKey_{};     // the characters of kKeyEnd
    std::vector<size_t> irregular_;
};

}  // namespace

int setKeysInOrder(const char *path, const KeyValueList &entries, const char *format)
{
    // Every line is made (and so checked) before the file is touched, all in one buffer.
    std::string formatted;
    std::vector<size_t> ends(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto &[key, value] = entries[i];
        if (!kv::isWritableKey(key)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "key \"%s\" cannot be written", key);
        if (!kv::appendLine(formatted, format, key, value.c_str())) return -1;
        ends[i] = formatted.size();
    }
    std::vector<std::string_view> lines(entries.size());
    for (size_t i = 0, start = 0; i < entries.size(); start = ends[i++])
        lines[i] = std::string_view(formatted).substr(start, ends[i] - start);
    FileRewrite rewrite;
    rewrite.setNewFileMode(FileRewrite::kProcessDefaultMode);
    if (!rewrite.begin(path, FileRewrite::Missing::CreateIfAbsent)) return -1;
    kv::LineSink sink(rewrite);
    std::vector<bool> written(entries.size(), false);
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        const KeyIndex index(entries);
        kv::LineParts parts;
        std::string line;
        while (reader.next()) {
            const int i = index.assigned(reader.line(), parts);
            if (i < 0) {
                if (!sink.put(reader.line())) return -1;
                continue;
            }
            if (written[i]) continue;
            // The key is written back exactly as it stood, spacing and quotes kept.
            if (parts.keyText != entries[i].first) {
                if (!kv::formatLine(line, format, parts.keyText, entries[i].second.c_str()) || !sink.put(line)) return -1;
            } else if (!sink.put(lines[i])) {
                return -1;
            }
            written[i] = true;
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", path);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!written[i] && !sink.put(lines[i])) return -1;
    }
    return rewrite.commit() ? 1 : -1;
}

}  // namespace zolt
