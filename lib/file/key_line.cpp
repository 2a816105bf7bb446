// The key/value line grammar and SLIBFileLineKeyMatch.
#include "file/key_line.h"

#include <string.h>

#include <new>

#include <zolt/key_value.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "file/kv_format.h"
#include "string/str_trim.h"

namespace zolt::kv {

std::string_view lineText(std::string_view line)
{
    const void *nul = memchr(line.data(), '\0', line.size());
    if (nul) line = line.substr(0, static_cast<size_t>(static_cast<const char *>(nul) - line.data()));
    return line;
}

LineParts splitLine(std::string_view text, std::string_view separators)
{
    LineParts parts;
    if (!text.empty() && (text[0] == '#' || text[0] == ';')) {
        parts.comment = true;
        return parts;
    }
    const size_t start = text.find_first_not_of(separators);
    if (start == std::string_view::npos) {  // nothing but separators: no key part
        parts.keyText = text;
        parts.keyPiece = text.substr(text.size());
        return parts;
    }
    const size_t end = separators.size() == 1 ? text.find(separators[0], start)
                                              : text.find_first_of(separators, start);
    if (end == std::string_view::npos) {
        parts.keyText = text;
        if (!parts.keyText.empty() && parts.keyText.back() == '\n') parts.keyText.remove_suffix(1);
        parts.keyPiece = text.substr(start);
        return parts;
    }
    parts.keyText = text.substr(0, end);
    parts.keyPiece = text.substr(start, end - start);
    parts.hasValue = true;
    parts.value = text.substr(end + 1);
    return parts;
}

std::string_view trimmedView(std::string_view text) { return trimSpace(lineText(text)); }

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

bool assignsKey(const LineParts &parts, std::string_view key)
{
    if (parts.comment || key.empty()) return false;
    // Trimming only takes text off the ends, so a key part without the key in it cannot
    // trim to it; most lines are told apart here without a copy.
    if (parts.keyPiece.size() < key.size() || parts.keyPiece.find(key) == std::string_view::npos)
        return false;
    return trimmedView(parts.keyPiece) == key;
}

bool mayAssignKey(std::string_view line, std::string_view key)
{
    if (key.empty() || line.empty() || line[0] == '#' || line[0] == ';') return false;
    size_t p = line.find_first_not_of('=');
    if (p == std::string_view::npos) return false;
    p = line.find_first_not_of(" \t\r\n", p);
    if (p == std::string_view::npos) return false;
    if (line[p] != key[0] && line[p] != '"') return false;  // most lines end here
    auto keyAt = [&](size_t at) { return line.size() - at >= key.size() && line.compare(at, key.size(), key) == 0; };
    return keyAt(p) || (line[p] == '"' && keyAt(p + 1));
}

bool isWritableKey(const char *key)
{
    // A key starting with "#" or ";" would be written as a comment and never read back.
    if (!key || !*key || key[0] == '#' || key[0] == ';' || strpbrk(key, "=\n")) return false;
    return trimmedView(key) == key;
}

bool isWritableValue(const char *value) { return value && !strchr(value, '\n'); }

bool formatLine(std::string &out, const char *format, std::string_view keyText, const char *value)
{
    out.clear();
    return appendLine(out, format, keyText, value);
}

bool appendLine(std::string &out, const char *format, std::string_view keyText, const char *value)
{
    if (!isWritableValue(value)) return ZOLT_FAIL(false, SLIB_E_PARAM, "bad parameters");
    return formatKeyValue(out, format, keyText, std::string_view(value));
}

bool LineSink::put(std::string_view line)
{
    if (line.empty()) return true;
    if (!atLineStart_ && !rewrite_.write("\n")) return false;
    if (!rewrite_.write(line)) return false;
    atLineStart_ = line.back() == '\n';
    return true;
}

}  // namespace zolt::kv

extern "C" int SLIBFileLineKeyMatch(char *szLine, const char *szKey)
{
    if (!szLine || !szKey) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(0, [&] {
        const zolt::kv::LineParts parts = zolt::kv::splitLine(szLine);
        const bool match = zolt::kv::assignsKey(parts, szKey);
        // The line is cut at the "=" that ends its key part, as callers expect of it.
        if (parts.hasValue) szLine[parts.keyText.size()] = '\0';
        return match ? 1 : 0;
    });
}
