// Many keys of a key/value file at once: SLIBFileGetKeys reads them into a string hash,
// SLIBFileSetKeys replaces, removes and adds them in one rewrite, line by line through
// SLIBILineKeyMoveHash2File.
#include <fcntl.h>
#include <string.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <zolt/key_value.h>
#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>

#include "common/fail.h"
#include "common/c_boundary.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/file_rewrite.h"
#include "file/key_line.h"
#include "file/kv_format.h"
#include "common/line_reader.h"
#include "common/regular_file.h"
#include "common/write_out.h"
#include "string/sz_owner.h"

using zolt::FileRewrite;
using zolt::LineReader;
namespace kv = zolt::kv;

namespace {

using Writer = std::function<bool(std::string_view)>;

// The per-line step of SLIBFileSetKeys: 1 when the line was written replaced or dropped,
// 0 when it is to be copied as it is, -1 on failure. A handled key leaves its hash, so
// only its first line is replaced or dropped.
int moveLine(std::string_view text, SLIBSzHash *set, SLIBSzHash *remove, const char *format,
             const Writer &write)
{
    // Blank lines and comments, also comments after leading blanks, are copied. The key
    // part is taken from the line as it stands: trimming the whole line first would take
    // the quotes off a line such as "k"="v" and hide its key.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] == '#' || text[first] == ';') return 0;
    const kv::LineParts parts = kv::splitLine(text.substr(first));
    const std::string key = kv::trimmed(parts.keyPiece);
    if (key.empty()) return 0;

    if (remove && SzSLIBSzHashGetValue(remove, key.c_str())) {
        if (!SzSLIBSzHashRemoveKey(remove, key.c_str())) {
            ZOLT_LOG_ERR("SzSLIBSzHashRemoveKey() szKey=%s", key.c_str());
            return -1;
        }
        return 1;
    }
    const char *value = SzSLIBSzHashGetValue(set, key.c_str());
    if (!value) return 0;
    std::string line;
    if (!kv::formatLine(line, format, key, value) || !write(line)) return -1;
    if (!SzSLIBSzHashRemoveKey(set, key.c_str())) {
        ZOLT_LOG_ERR("SzSLIBSzHashRemoveKey() szKey=%s", key.c_str());
        return -1;
    }
    return 1;
}

int setKeys(const char *path, SLIBSzHash *set, SLIBSzHash *remove, const char *format)
{
    const char *shownFormat = format ? format : SLIB_KV_FORMAT_DEFAULT;
    FileRewrite rewrite;
    // A missing file starts empty, with mode 0644 and the caller's user and group.
    if (!rewrite.begin(path, FileRewrite::Missing::CreateIfAbsent)) return -1;
    kv::LineSink sink(rewrite);
    const Writer write = [&sink](std::string_view line) { return sink.put(line); };
    int count = 0;
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        while (reader.next()) {
            const std::string_view text = kv::lineText(reader.line());
            const int moved = moveLine(text, set, remove, format, write);
            if (moved < 0) {
                ZOLT_LOG_ERR("SLIBILineKeyMoveHash2File() failed! szBuf=%s, szFormat=%s",
                             std::string(text).c_str(), shownFormat);
                return -1;
            }
            if (moved > 0) {
                ++count;
            } else if (!sink.put(reader.line())) {
                return -1;
            }
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "read(%s)", path);
    }
    if (set->nItem > 0) {
        zolt::SzListOwner keys(PslSLIBSzListAlloc(1024));
        if (!keys || SLIBSzHashEnumKey(set, keys.addr()) < 0) {
            ZOLT_LOG_ERR("SLIBSzHashEnumKey() failed!");
            return -1;
        }
        std::string line;
        for (int i = 0; i < keys->nItem; ++i) {
            const char *key = SzSLIBSzListGet(keys.get(), i);
            if (!key || !*key) continue;
            if (!kv::isWritableKey(key)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
            if (!kv::formatLine(line, format, key, SzSLIBSzHashGetValue(set, key)) || !sink.put(line)) return -1;
            ++count;
        }
    }
    return rewrite.commit() ? count : -1;
}

int getKeys(const char *path, SLIBSzList *wanted, SLIBSzHash **pHash, const char *separator)
{
    zolt::SzListOwner work(PslSLIBSzListAlloc(512));
    if (!work) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
    if (wanted) {
        if (!PslSLIBSzListOr(work.addr(), wanted, 0)) {
            ZOLT_LOG_ERR("PslSLIBSzListOr() failed!! zolterr=[0x%04X]", SLIBErrorGet());
            return -1;
        }
    }
    // With names wanted, each is stored from its first line and reading ends when all are.
    // The names still looked for are indexed (they point into the working list, which no
    // longer changes), so a line costs one lookup however many names are wanted.
    const bool selective = work->nItem > 0;
    std::unordered_set<std::string_view> remaining;
    remaining.reserve(static_cast<size_t>(work->nItem));
    for (int i = 0; i < work->nItem; ++i) remaining.insert(SzSLIBSzListGet(work.get(), i));

    const zolt::UniqueFd in = zolt::openRegularFd(path, O_RDONLY);
    if (!in) return -1;
    LineReader reader(in.get());
    while (reader.next()) {
        const kv::LineParts parts = kv::splitLine(kv::lineText(reader.line()), separator);
        if (parts.comment || !parts.hasValue) continue;
        const std::string_view key = kv::trimmedView(parts.keyPiece);
        if (key.empty()) continue;
        auto wantedName = remaining.end();
        if (selective && (wantedName = remaining.find(key)) == remaining.end()) continue;
        if (SLIBSzHashSetValue(pHash, std::string(key).c_str(), kv::trimmed(parts.value).c_str()) < 0) return -1;
        if (selective) {
            remaining.erase(wantedName);
            if (remaining.empty()) break;
        }
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", path);
    return (*pHash)->nItem;
}

}  // namespace

extern "C" int SLIBILineKeyMoveHash2File(FILE *pFile, const char *szLine, SLIBSzHash *pSet, SLIBSzHash *pRemove,
                                         const char *szFormat)
{
    if (!pFile || !szLine || !pSet) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    auto writeToOut = [pFile](std::string_view text) { return zolt::writeOut(pFile, text); };
    return ZOLT_C_BOUNDARY(-1, [&] { return moveLine(szLine, pSet, pRemove, szFormat, writeToOut); });
}

extern "C" int SLIBFileSetKeys(const char *szPath, SLIBSzHash *pSet, SLIBSzHash *pRemove, const char *szFormat)
{
    if (!szPath || !pSet || (szFormat && !zolt::isTwoStringFormat(szFormat)))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] { return setKeys(szPath, pSet, pRemove, szFormat); });
}

extern "C" int SLIBFileGetKeys(const char *szPath, SLIBSzList *pWanted, SLIBSzHash **ppHash, const char *szSeparator)
{
    if (!szPath || !ppHash || !*ppHash || !szSeparator || !*szSeparator)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] { return getKeys(szPath, pWanted, ppHash, szSeparator); });
}
