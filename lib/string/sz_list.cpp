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
    // calloc leaves every header field not set below at zero, the item count included, and makes
    // the block's last byte a zero.
    auto *list = static_cast<SLIBSzList *>(std::calloc(1, static_cast<size_t>(cbAlloc)));
    if (!list) return nullptr;
    list->cbAlloc = static_cast<int32_t>(cbAlloc);
    // Strings grow downward from the end of the block: storeString subtracts from pszTop, so an
    // empty area's top is one past the last byte.
    list->pszTop = static_cast<uint32_t>(cbAlloc);
    // The last byte is the shared empty string that hole slots point at; it is also where the
    // first string stored keeps its terminator.
    list->pszEmpty = static_cast<uint32_t>(cbAlloc - 1);
    refreshFree(list);
    return list;
}

// Bytes the strings of the list take once compacted (holes take none).
int64_t compactedStringBytes(const SLIBSzList *list)
{
    // Holes are skipped because they share the empty byte. The flag is true only for the first
    // string counted, matching the order in which rebuild stores them, since only the first string
    // into an empty area can land on the shared byte.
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
    // Slots are copied in order, holes repointed at the new block's empty byte and live strings
    // stored afresh, so text dropped by Set or Remove takes no room in the copy.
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

// Both branches give -1, 0 or 1 for a successful compare, since sortSlots tests for exactly -1; a
// case-insensitive result below -1 is passed on as kCompareError.
int compare(int mode, const char *a, const char *b)
{
    if (mode == SLIB_SZLIST_SORT_NOCASE) {
        int r = SLIBUnicodeUTF8StrCaseCmp(a, b);
        return r < -1 ? kCompareError : r;
    }
    int r = std::strcmp(a, b);
    return (r > 0) - (r < 0);
}

// Returns the index of a match, or ~lo, the insertion point, when none is found or a compare
// fails. Example: items "a","c", search "b": mid 0 gives lo 1, mid 1 gives hi 0, result ~1 = -2,
// which the caller turns back into 1.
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
        // Slots hold offsets from the start of the block, so each string is found from the list's
        // own address.
        const char *base = reinterpret_cast<const char *>(list);
        return compare(mode, base + a, base + b) == -1;
    });
}

// Needs room made by ensureRoom first; it lowers pszTop only, which is why each caller follows it
// with refreshFree.
uint32_t storeString(SLIBSzList *list, const char *str, size_t len)
{
    uint32_t off = list->pszTop - static_cast<uint32_t>(len + 1);
    // Example: in a 64-byte block a first string "ab" goes to 61 with its terminator on byte 63; a
    // first string "" would land on 63 itself and is moved to 62.
    if (off == list->pszEmpty) --off;  // an empty string must not look like a hole
    std::memcpy(reinterpret_cast<char *>(list) + off, str, len + 1);
    list->pszTop = off;
    return off;
}

// First tries the free space as it stands; failing that, it sizes a compacted copy and doubles the
// block until the room beyond the fixed part covers the need. On failure *pList is left as it was.
bool ensureRoom(SLIBSzList **pList, size_t len, int64_t extraSlots)
{
    // Oversized requests are refused before any size is computed.
    if (len >= static_cast<size_t>(kMaxAlloc) || extraSlots > kMaxAlloc / 4)
        return ZOLT_FAIL(false, SLIB_E_NOMEM, "out of memory");
    SLIBSzList *list = *pList;
    const int64_t cbAlloc = list->cbAlloc;
    int64_t need = stringBytes(len, list->pszTop == static_cast<uint32_t>(cbAlloc)) + 4 * extraSlots;
    if (need <= list->cbFree) return true;
    const int64_t strings = compactedStringBytes(list);
    // After compaction the area is empty only when no live string remains, so the first-string
    // flag is worked out again.
    need = stringBytes(len, strings == 0) + 4 * extraSlots;
    // Header, four bytes per slot (holes included) and the live strings.
    const int64_t fixed = kHeaderSize + 4 * static_cast<int64_t>(list->nItem) + strings;
    int64_t size = cbAlloc;
    // Example: 512 bytes with 400 fixed and a need of 200 doubles once, to 1024, leaving 624.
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
    // str must not lie in the block, since ensureRoom may free it; append and Insert pass it
    // through detach first.
    const size_t len = std::strlen(str);
    const int nItem = (*pList)->nItem;
    // An index past the end adds one slot per position up to it: with 2 items, index 5 needs 4
    // slots, and 2 to 4 become holes.
    const int64_t slots = index < nItem ? 1 : static_cast<int64_t>(index) - nItem + 1;
    if (!ensureRoom(pList, len, slots)) return -1;
    // Re-read because ensureRoom may have replaced the block.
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

// Adds at the end whatever the sort mode, without searching.
int append(SLIBSzList **pList, const char *str)
{
    std::string keep;
    return insertAt(pList, (*pList)->nItem, detach(*pList, str, keep));
}

// Drops hole slots in order; no string bytes move, so only the four bytes per hole come back.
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
    // Any cbSize below kMinAlloc, negative included, gets the minimum.
    SLIBSzList *list = newBlock(std::max<int64_t>(cbSize, kMinAlloc));
    if (!list) return ZOLT_FAIL(list, SLIB_E_NOMEM, "out of memory");
    return list;
}

void SLIBSzListFree(SLIBSzList *pList) { std::free(pList); }

void SLIBSzListClear(SLIBSzList *pList)
{
    if (!pList) return;
    // The sort mode is kept; moving pszTop back to the end lets later strings overwrite all old
    // text.
    pList->nItem = 0;
    pList->pszTop = static_cast<uint32_t>(pList->cbAlloc);
    // Makes the shared byte zero again so holes read as empty.
    reinterpret_cast<char *>(pList)[pList->pszEmpty] = '\0';
    refreshFree(pList);
}

const char *SzSLIBSzListGet(const SLIBSzList *pList, int iIndex)
{
    // The pointer is into the block and goes stale once a call rebuilds it.
    if (!pList || iIndex < 0 || iIndex >= pList->nItem) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    return itemAt(pList, iIndex);
}

int SLIBSzListInsert(SLIBSzList **ppList, int iIndex, const char *szItem)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppList || !*ppList || !szItem || iIndex < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        SLIBSzList *list = *ppList;
        std::string keep;
        szItem = detach(list, szItem, keep);
        // A sorted list ignores iIndex: when an equal item exists the new copy goes in at its
        // position, before it, otherwise at the insertion point.
        if (isSortedMode(list->sortMode)) {
            int at = binarySearch(list, list->nItem, szItem, list->sortMode);
            iIndex = at >= 0 ? at : ~at;
        }
        // Unsorted, an index past the end pads with holes.
        return insertAt(ppList, iIndex, szItem);
    });
}

int SLIBSzListPush(SLIBSzList **ppList, const char *szItem)
{
    if (!ppList || !*ppList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    // On a sorted list the position comes from the search, not the end.
    return SLIBSzListInsert(ppList, (*ppList)->nItem, szItem);
}

int SLIBSzListUnshift(SLIBSzList **ppList, const char *szItem) { return SLIBSzListInsert(ppList, 0, szItem); }

int SLIBSzListSet(SLIBSzList **ppList, int iIndex, const char *szItem)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppList || !*ppList || !szItem || iIndex < 0 || iIndex >= (*ppList)->nItem)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        SLIBSzList *list = *ppList;
        std::string keep;
        szItem = detach(list, szItem, keep);
        const size_t len = std::strlen(szItem);
        // A hole's slot points at the shared empty byte: it always gets a copy of its own.
        if (!isHole(list, iIndex) && len <= std::strlen(itemAt(list, iIndex))) {
            // In place when the new text is no longer; longer text gets a fresh copy at the top
            // and the old bytes stay until a rebuild.
            std::memmove(itemAt(list, iIndex), szItem, len + 1);
        } else {
            if (!ensureRoom(ppList, len, 0)) return -1;
            list = *ppList;
            list->ppszItem[iIndex] = storeString(list, szItem, len);
            refreshFree(list);
        }
        if (!isSortedMode(list->sortMode)) return iIndex;
        // The whole list is re-sorted and the returned index is whatever match the search finds,
        // which with equal items need not be the slot just written.
        sortSlots(list, list->sortMode);
        return list->sortMode == SLIB_SZLIST_SORT_BYTES ? SLIBSzListFind(list, szItem)
                                                         : SLIBSzListCaseFind(list, szItem);
    });
}

const char *SzSLIBSzListRemove(SLIBSzList *pList, int iIndex)
{
    if (!pList || iIndex < 0 || iIndex >= pList->nItem) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    // The removed text stays in the area, so the pointer reads it until a Clear or a rebuild.
    const char *removed = itemAt(pList, iIndex);
    std::memmove(&pList->ppszItem[iIndex], &pList->ppszItem[iIndex + 1],
                 sizeof(uint32_t) * static_cast<size_t>(pList->nItem - iIndex - 1));
    --pList->nItem;
    refreshFree(pList);
    return removed;
}

const char *SzSLIBSzListShift(SLIBSzList *pList) { return SzSLIBSzListRemove(pList, 0); }

const char *SzSLIBSzListPop(SLIBSzList *pList)
{
    if (!pList) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    // On an empty list the index is -1, which Remove refuses with the parameter code.
    return SzSLIBSzListRemove(pList, pList->nItem - 1);
}

namespace {

// Find and CaseFind: mode is the comparison they use, refused the list sorted the other way.
int findWith(const SLIBSzList *list, const char *str, int mode, int refusedMode)
{
    if (!list || !str || list->sortMode == refusedMode) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    // A sorted list holds no holes, so binary search over every slot is sound; unsorted lists are
    // scanned one by one, skipping holes.
    if (list->sortMode == mode) {
        int at = binarySearch(list, list->nItem, str, mode);
        return at >= 0 ? at : -1;
    }
    for (int i = 0; i < list->nItem; ++i)
        if (!isHole(list, i) && compare(mode, itemAt(list, i), str) == 0) return i;
    return -1;
}

}  // namespace

int SLIBSzListFind(const SLIBSzList *pList, const char *szItem)
{
    return findWith(pList, szItem, SLIB_SZLIST_SORT_BYTES, SLIB_SZLIST_SORT_NOCASE);
}

int SLIBSzListCaseFind(const SLIBSzList *pList, const char *szItem)
{
    return findWith(pList, szItem, SLIB_SZLIST_SORT_NOCASE, SLIB_SZLIST_SORT_BYTES);
}

int SLIBSzListSort(SLIBSzList *pList, int iMode)
{
    if (!pList || (iMode != SLIB_SZLIST_UNSORTED && !isSortedMode(iMode)))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    // Compacting first keeps sorted lists hole-free: sorted inserts then always land within
    // 0..nItem.
    if (pList->sortMode == SLIB_SZLIST_UNSORTED && iMode != SLIB_SZLIST_UNSORTED) {
        compactSlots(pList);
        sortSlots(pList, iMode);
    } else if (iMode != SLIB_SZLIST_UNSORTED && iMode != pList->sortMode) {
        // Sorted the other way: keep the order the searches of the new mode rely on.
        sortSlots(pList, iMode);
    }
    // Setting SLIB_SZLIST_UNSORTED only changes the mode; the current order stays.
    pList->sortMode = iMode;
    return 0;
}

int SLIBSzListCompact(SLIBSzList *pList)
{
    if (!pList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    compactSlots(pList);
    return 0;
}

SLIBSzList *PslSLIBSzListExpand(SLIBSzList *pList)
{
    if (!pList) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    // Doubling is done in 64 bits so it cannot overflow before the kMaxAlloc check.
    const int64_t size = 2 * static_cast<int64_t>(pList->cbAlloc);
    SLIBSzList *bigger = size <= kMaxAlloc ? rebuild(pList, size) : nullptr;
    if (!bigger) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "out of memory");
    // The caller's pointer is freed on success; on failure it stays valid.
    std::free(pList);
    return bigger;
}

}  // extern "C"
