// The string list: one block holding a header, the item slots and the strings.
#include <zolt/sz_list.h>
#include <zolt/unicode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "string/sz_list_block.h"

namespace zolt::szlist {

namespace {

// A new empty block of cbAlloc bytes (kMinAlloc <= cbAlloc <= kMaxAlloc), or null.
SLIBSzList *newBlock(int64_t cbAlloc)
{
    auto *list = static_cast<SLIBSzList *>(std::calloc(1, static_cast<size_t>(cbAlloc)));
    if (!list) return nullptr;
    list->cbAlloc = static_cast<int32_t>(cbAlloc);
    list->pszTop = static_cast<uint32_t>(cbAlloc);
    list->pszEmpty = static_cast<uint32_t>(cbAlloc - 1);
    refreshFree(list);
    return list;
}

// Bytes the strings of the list take once compacted (holes take none).
int64_t compactedStringBytes(const SLIBSzList *list)
{
    int64_t total = 0;
    for (int i = 0; i < list->nItem; ++i) {
        if (isHole(list, i)) continue;
        total += stringBytes(std::strlen(itemAt(list, i)), total == 0);
    }
    return total;
}

// A compacted copy of the list in a new block of cbAlloc bytes; the old list stays.
SLIBSzList *rebuild(const SLIBSzList *list, int64_t cbAlloc)
{
    SLIBSzList *copy = newBlock(cbAlloc);
    if (!copy) return nullptr;
    copy->nItem = list->nItem;
    copy->sortMode = list->sortMode;
    for (int i = 0; i < list->nItem; ++i) {
        if (isHole(list, i)) {
            copy->ppszItem[i] = copy->pszEmpty;
        } else {
            const char *s = itemAt(list, i);
            copy->ppszItem[i] = storeString(copy, s, std::strlen(s));
        }
    }
    refreshFree(copy);
    return copy;
}

}  // namespace

int compare(int mode, const char *a, const char *b)
{
    if (mode == SLIB_SZLIST_SORT_NOCASE) {
        int r = SLIBUnicodeUTF8StrCaseCmp(a, b);
        return r < -1 ? kCompareError : r;
    }
    int r = std::strcmp(a, b);
    return (r > 0) - (r < 0);
}

int binarySearch(const SLIBSzList *list, int count, const char *str, int mode)
{
    int lo = 0;
    int hi = count - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = compare(mode, str, itemAt(list, mid));
        if (c == kCompareError) break;
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return ~lo;
}

void sortSlots(SLIBSzList *list, int mode)
{
    // A failed comparison orders neither way; stable_sort stays within bounds and
    // terminates with any comparison that answers the same way every time.
    std::stable_sort(list->ppszItem, list->ppszItem + list->nItem, [list, mode](uint32_t a, uint32_t b) {
        const char *base = reinterpret_cast<const char *>(list);
        return compare(mode, base + a, base + b) == -1;
    });
}

uint32_t storeString(SLIBSzList *list, const char *str, size_t len)
{
    uint32_t off = list->pszTop - static_cast<uint32_t>(len + 1);
    if (off == list->pszEmpty) --off;  // an empty string must not look like a hole
    std::memcpy(reinterpret_cast<char *>(list) + off, str, len + 1);
    list->pszTop = off;
    return off;
}

bool ensureRoom(SLIBSzList **pList, size_t len, int64_t extraSlots)
{
    if (len >= static_cast<size_t>(kMaxAlloc) || extraSlots > kMaxAlloc / 4)
        return ZOLT_FAIL(false, SLIB_E_NOMEM, "out of memory");
    SLIBSzList *list = *pList;
    const int64_t cbAlloc = list->cbAlloc;
    int64_t need = stringBytes(len, list->pszTop == static_cast<uint32_t>(cbAlloc)) + 4 * extraSlots;
    if (need <= list->cbFree) return true;
    const int64_t strings = compactedStringBytes(list);
    need = stringBytes(len, strings == 0) + 4 * extraSlots;
    const int64_t fixed = kHeaderSize + 4 * static_cast<int64_t>(list->nItem) + strings;
    int64_t size = cbAlloc;
    do {
        size *= 2;
        if (size > kMaxAlloc) return ZOLT_FAIL(false, SLIB_E_NOMEM, "out of memory");
    } while (size - fixed < need);
    SLIBSzList *bigger = rebuild(list, size);
    if (!bigger) return ZOLT_FAIL(false, SLIB_E_NOMEM, "out of memory");
    std::free(list);
    *pList = bigger;
    return true;
}

namespace {

// Inserts a copy of str at index (already placed for a sorted list).
int insertAt(SLIBSzList **pList, int index, const char *str)
{
    const size_t len = std::strlen(str);
    const int nItem = (*pList)->nItem;
    const int64_t slots = index < nItem ? 1 : static_cast<int64_t>(index) - nItem + 1;
    if (!ensureRoom(pList, len, slots)) return -1;
    SLIBSzList *list = *pList;
    uint32_t off = storeString(list, str, len);
    if (index < nItem) {
        std::memmove(&list->ppszItem[index + 1], &list->ppszItem[index],
                     sizeof(uint32_t) * static_cast<size_t>(nItem - index));
        list->nItem = nItem + 1;
    } else {
        for (int i = nItem; i < index; ++i) list->ppszItem[i] = list->pszEmpty;
        list->nItem = index + 1;
    }
    list->ppszItem[index] = off;
    refreshFree(list);
    return index;
}

}  // namespace

int append(SLIBSzList **pList, const char *str)
{
    std::string keep;
    return insertAt(pList, (*pList)->nItem, detach(*pList, str, keep));
}

void compactSlots(SLIBSzList *list)
{
    int kept = 0;
    for (int i = 0; i < list->nItem; ++i)
        if (!isHole(list, i)) list->ppszItem[kept++] = list->ppszItem[i];
    list->nItem = kept;
    refreshFree(list);
}

}  // namespace zolt::szlist

using namespace zolt::szlist;

extern "C" {

SLIBSzList *PslSLIBSzListAlloc(int cbSize)
{
    SLIBSzList *list = newBlock(std::max<int64_t>(cbSize, kMinAlloc));
    if (!list) return ZOLT_FAIL(list, SLIB_E_NOMEM, "out of memory");
    return list;
}

void SLIBSzListFree(SLIBSzList *list) { std::free(list); }

void SLIBSzListClear(SLIBSzList *list)
{
    if (!list) return;
    list->nItem = 0;
    list->pszTop = static_cast<uint32_t>(list->cbAlloc);
    reinterpret_cast<char *>(list)[list->pszEmpty] = '\0';
    refreshFree(list);
}

const char *SzSLIBSzListGet(const SLIBSzList *list, int index)
{
    if (!list || index < 0 || index >= list->nItem) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    return itemAt(list, index);
}

int SLIBSzListInsert(SLIBSzList **pList, int index, const char *str)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pList || !*pList || !str || index < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        SLIBSzList *list = *pList;
        std::string keep;
        str = detach(list, str, keep);
        if (isSortedMode(list->sortMode)) {
            int at = binarySearch(list, list->nItem, str, list->sortMode);
            index = at >= 0 ? at : ~at;
        }
        return insertAt(pList, index, str);
    });
}

int SLIBSzListPush(SLIBSzList **pList, const char *str)
{
    if (!pList || !*pList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return SLIBSzListInsert(pList, (*pList)->nItem, str);
}

int SLIBSzListUnshift(SLIBSzList **pList, const char *str) { return SLIBSzListInsert(pList, 0, str); }

int SLIBSzListSet(SLIBSzList **pList, int index, const char *str)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pList || !*pList || !str || index < 0 || index >= (*pList)->nItem)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        SLIBSzList *list = *pList;
        std::string keep;
        str = detach(list, str, keep);
        const size_t len = std::strlen(str);
        // A hole's slot points at the shared empty byte: it always gets a copy of its own.
        if (!isHole(list, index) && len <= std::strlen(itemAt(list, index))) {
            std::memmove(itemAt(list, index), str, len + 1);
        } else {
            if (!ensureRoom(pList, len, 0)) return -1;
            list = *pList;
            list->ppszItem[index] = storeString(list, str, len);
            refreshFree(list);
        }
        if (!isSortedMode(list->sortMode)) return index;
        sortSlots(list, list->sortMode);
        return list->sortMode == SLIB_SZLIST_SORT_BYTES ? SLIBSzListFind(list, str) : SLIBSzListCaseFind(list, str);
    });
}

const char *SzSLIBSzListRemove(SLIBSzList *list, int index)
{
    if (!list || index < 0 || index >= list->nItem) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    const char *removed = itemAt(list, index);
    std::memmove(&list->ppszItem[index], &list->ppszItem[index + 1],
                 sizeof(uint32_t) * static_cast<size_t>(list->nItem - index - 1));
    --list->nItem;
    refreshFree(list);
    return removed;
}

const char *SzSLIBSzListShift(SLIBSzList *list) { return SzSLIBSzListRemove(list, 0); }

const char *SzSLIBSzListPop(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    return SzSLIBSzListRemove(list, list->nItem - 1);
}

namespace {

// Find and CaseFind: mode is the comparison they use, refused the list sorted the other way.
int findWith(const SLIBSzList *list, const char *str, int mode, int refusedMode)
{
    if (!list || !str || list->sortMode == refusedMode) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    if (list->sortMode == mode) {
        int at = binarySearch(list, list->nItem, str, mode);
        return at >= 0 ? at : -1;
    }
    for (int i = 0; i < list->nItem; ++i)
        if (!isHole(list, i) && compare(mode, itemAt(list, i), str) == 0) return i;
    return -1;
}

}  // namespace

int SLIBSzListFind(const SLIBSzList *list, const char *str)
{
    return findWith(list, str, SLIB_SZLIST_SORT_BYTES, SLIB_SZLIST_SORT_NOCASE);
}

int SLIBSzListCaseFind(const SLIBSzList *list, const char *str)
{
    return findWith(list, str, SLIB_SZLIST_SORT_NOCASE, SLIB_SZLIST_SORT_BYTES);
}

int SLIBSzListSort(SLIBSzList *list, int mode)
{
    if (!list || (mode != SLIB_SZLIST_UNSORTED && !isSortedMode(mode)))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    if (list->sortMode == SLIB_SZLIST_UNSORTED && mode != SLIB_SZLIST_UNSORTED) {
        compactSlots(list);
        sortSlots(list, mode);
    } else if (mode != SLIB_SZLIST_UNSORTED && mode != list->sortMode) {
        // Sorted the other way: keep the order the searches of the new mode rely on.
        sortSlots(list, mode);
    }
    list->sortMode = mode;
    return 0;
}

int SLIBSzListCompact(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    compactSlots(list);
    return 0;
}

SLIBSzList *PslSLIBSzListExpand(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    const int64_t size = 2 * static_cast<int64_t>(list->cbAlloc);
    SLIBSzList *bigger = size <= kMaxAlloc ? rebuild(list, size) : nullptr;
    if (!bigger) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "out of memory");
    std::free(list);
    return bigger;
}

}  // extern "C"
