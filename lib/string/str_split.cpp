// Cutting text into pieces: non-empty tokens, fields that keep empty ones, and
// "key = value" pairs, pushed onto string lists.
#include <string.h>

#include <cstdlib>

#include <zolt/str.h>
#include <zolt/sz_list.h>

#include "common/fail.h"
#include "common/unique_fd.h"

namespace {

// A private working copy of the caller's text; empty (with the code set) when out of memory.
zolt::UniqueMalloc<char> workingCopy(const char *str)
{
    zolt::UniqueMalloc<char> copy(strdup(str));
    if (!copy) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "out of memory");
    return copy;
}

// Pushes every piece that cut() takes from a working copy of str; the number pushed, or -1.
template <typename Cut>
int pushPieces(const char *str, const char *delims, SLIBSzList **pList, Cut cut)
{
    if (!str || !delims || !pList || !*pList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    auto copy = workingCopy(str);
    if (!copy) return -1;
    char *cursor = copy.get();
    int pushed = 0;
    while (char *piece = cut(&cursor, delims)) {
        if (SLIBSzListPush(pList, piece) < 0) return -1;
        ++pushed;
    }
    return pushed;
}

}  // namespace

extern "C" {

char *SzSLIBStrSepNonEmpty(char **ppCursor, const char *szDelims)
{
    if (!ppCursor || !szDelims) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    // strsep terminates the piece in place and moves the cursor behind the delimiter,
    // or sets it to null after the last piece.
    while (*ppCursor) {
        char *piece = strsep(ppCursor, szDelims);
        if (*piece) return piece;
    }
    return nullptr;
}

int SLIBStrTok(const char *szText, const char *szDelims, SLIBSzList **ppList)
{
    return pushPieces(szText, szDelims, ppList, SzSLIBStrSepNonEmpty);
}

int SLIBStrSep(const char *szText, const char *szDelims, SLIBSzList **ppList)
{
    // strsep keeps empty fields: two adjacent delimiters, or one at either end.
    return pushPieces(szText, szDelims, ppList,
                      [](char **cursor, const char *d) { return *cursor ? strsep(cursor, d) : nullptr; });
}

int SLIBStrSepPair(const char *szText, SLIBSzList **ppList)
{
    if (!szText || !ppList || !*ppList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    auto copy = workingCopy(szText);
    if (!copy) return -1;
    char *key = copy.get();
    char *value = strchr(key, '=');
    if (value) *value++ = '\0';

    // A line without a key or without "=" is refused quietly: readers skip such lines.
    if (SLIBStrTrimSpace(key, nullptr) <= 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    if (SLIBSzListPush(ppList, key) < 0) return -1;
    if (!value) {
        // No "=": refused, with the trimmed text left on the list.
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    if (SLIBStrTrimSpace(value, nullptr) < 0) return -1;
    if (SLIBSzListPush(ppList, value) < 0) return -1;
    return 0;
}

}  // extern "C"
