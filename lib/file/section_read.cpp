// Reading one section of a section file into a string hash.
#include <string.h>

#include <memory>

#include <zolt/error.h>
#include <zolt/section_file.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "file/line_match.h"
#include "common/line_reader.h"
#include "file/section_grammar.h"
#include "file/text_open.h"

// Adds section szName of szPath to the hash that the caller already allocated. It returns the
// hash's item count afterwards, which includes items it held before the call.
extern "C" int SLIBFileGetSection(const char *szPath, const char *szName, SLIBSzHash **ppHash)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szPath || !szName || !ppHash || !*ppHash) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // A scratch list reused for every entry line. It is cleared before each split into key and
        // value.
        SLIBSzList *pair = PslSLIBSzListAlloc(512);
        if (!pair) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        // SLIBStrSepPair may move the list; free whatever it is at the end.
        std::unique_ptr<SLIBSzList *, void (*)(SLIBSzList **)> freePair(&pair, [](SLIBSzList **p) {
            SLIBSzListFree(*p);
        });

        zolt::UniqueFile file = zolt::openTextFile(szPath, "r");
        if (!file) return -1;
        zolt::LineReader reader(file.get());
        bool inSection = false;
        while (reader.next()) {
            std::string_view line = reader.line();
            if (!inSection) {
                // Every line up to the first header naming szName is ignored. The loop breaks at
                // the next line starting with "[", so only that first matching section is read.
                inSection = zolt::isHeaderOf(line, szName);
                continue;
            }
            // Any line starting with "[" ends the section, including a malformed header such as
            // "[x".
            if (zolt::startsSection(line)) break;
            // Comments and lines without "=" hold no entry.
            if (zolt::isCommentLine(reader.data()) || !memchr(line.data(), '=', line.size())) continue;
            SLIBSzListClear(pair);
            if (SLIBStrSepPair(reader.data(), &pair) != 0) {
                // Only out-of-memory stops the read; other split failures just skip that line.
                if (SLIBErrorGet() == SLIB_E_NOMEM) return -1;
                continue;  // an empty key
            }
            const char *key = SzSLIBSzListGet(pair, 0);
            const char *value = SzSLIBSzListGet(pair, 1);
            if (!key || !value) continue;
            if (SLIBSzHashSetValue(ppHash, key, value) < 0) return -1;
        }
        // On a read error the function returns -1, but entries already added stay in *ppHash.
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", szPath);
        // When the header never appears, the result is the unchanged item count rather than an
        // error.
        return (*ppHash)->nItem;
    });
}
