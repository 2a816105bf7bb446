// Union of two string lists, in place or into a new list, for every pairing of sort modes.
#include <zolt/sz_list.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "common/fail.h"
#include "common/unique_fd.h"
#include "string/sz_list_block.h"

namespace zolt::szlist {
namespace {

// Up to this many string comparisons a union of unsorted lists searches the result directly.
constexpr int64_t kDirectSearchWork = 1024;

// True when str equals (by mode) one of the items in slots first..last-1.
bool presentIn(const SLIBSzList *list, int first, int last, const char *str, int mode)
{
    for (int i = first; i < last; ++i)
        if (!isHole(list, i) && compare(mode, itemAt(list, i), str) == 0) return true;
    return false;
}

bool sortedHas(const SLIBSzList *list, const char *str, int mode)
{
    return binarySearch(list, list->nItem, str, mode) >= 0;
}

// Appends every item of from (holes skipped) to *pRes.
bool appendAll(SLIBSzList **pRes, const SLIBSzList *from)
{
    for (int i = 0; i < from->nItem; ++i)
        if (!isHole(from, i) && append(pRes, itemAt(from, i)) < 0) return false;
    return true;
}

// Both unsorted: src items missing from the result are appended. The first `known` items of
// the result are what src is compared with; in place the appended items count too. Short
// lists are searched directly; longer ones through an index of the strings present, so a
// union of n items costs O(n) rather than O(n^2).
bool orUnsorted(SLIBSzList **pRes, const SLIBSzList *src, bool inPlace)
{
    const int known = (*pRes)->nItem;
    const bool indexed = static_cast<int64_t>(known + src->nItem) * src->nItem > kDirectSearchWork;
    std::unordered_set<std::string> present;
    if (indexed) {
        present.reserve(static_cast<size_t>(known + src->nItem));
        for (int i = 0; i < known; ++i)
            if (!isHole(*pRes, i)) present.emplace(itemAt(*pRes, i));
    }
    for (int i = 0; i < src->nItem; ++i) {
        if (isHole(src, i)) continue;
        const char *s = itemAt(src, i);
        if (indexed ? present.count(s) != 0
                    : presentIn(*pRes, 0, inPlace ? (*pRes)->nItem : known, s, SLIB_SZLIST_SORT_BYTES))
            continue;
        if (append(pRes, s) < 0) return false;
        if (indexed && inPlace) present.emplace(s);
    }
    return true;
}

// Both sorted by mode: a merge in which an item present in both occurs once. dst items are
// copied into the result unless it is dst itself (then only src items are appended).
bool orMerge(SLIBSzList **pRes, const SLIBSzList *dst, const SLIBSzList *src, int mode, bool inPlace)
{
    const int nDst = dst->nItem;
    int i = 0;
    int j = 0;
    // In place dst is *pRes and moves as it grows: read its items through *pRes.
    auto dstItem = [&](int k) { return itemAt(inPlace ? *pRes : dst, k); };
    while (i < nDst && j < src->nItem) {
        int c = compare(mode, dstItem(i), itemAt(src, j));
        if (c < 0) {  // also a failed comparison: take the dst item first
            if (!inPlace && append(pRes, dstItem(i)) < 0) return false;
            ++i;
        } else if (c > 0) {
            if (append(pRes, itemAt(src, j)) < 0) return false;
            ++j;
        } else {
            if (!inPlace && append(pRes, dstItem(i)) < 0) return false;
            ++i;
            ++j;
        }
    }
    for (; !inPlace && i < nDst; ++i)
        if (append(pRes, dstItem(i)) < 0) return false;
    for (; j < src->nItem; ++j)
        if (append(pRes, itemAt(src, j)) < 0) return false;
    return true;
}

// dst sorted by mode (its items are the first `sorted` slots of the result), src unsorted:
// src items not yet in the result are appended.
bool orIntoSorted(SLIBSzList **pRes, int sorted, const SLIBSzList *src, int mode)
{
    for (int i = 0; i < src->nItem; ++i) {
        if (isHole(src, i)) continue;
        const char *s = itemAt(src, i);
        const SLIBSzList *res = *pRes;
        if (binarySearch(res, sorted, s, mode) >= 0 || presentIn(res, sorted, res->nItem, s, mode)) continue;
        if (append(pRes, s) < 0) return false;
    }
    return true;
}

// Drops the first `count` items of the list that src (sorted by mode) holds too.
void dropFoundIn(SLIBSzList *list, int count, const SLIBSzList *src, int mode)
{
    int kept = 0;
    for (int i = 0; i < list->nItem; ++i)
        if (i >= count || !sortedHas(src, itemAt(list, i), mode)) list->ppszItem[kept++] = list->ppszItem[i];
    list->nItem = kept;
    refreshFree(list);
}

SLIBSzList *orNew(const SLIBSzList *dst, const SLIBSzList *src)
{
    const int64_t used = static_cast<int64_t>(dst->cbAlloc) - dst->cbFree + src->cbAlloc - src->cbFree;
    if (used > kMaxAlloc) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "out of memory");
    SLIBSzList *res = PslSLIBSzListAlloc(static_cast<int>(used));
    if (!res) return nullptr;
    const int dm = dst->sortMode;
    const int sm = src->sortMode;
    bool ok;
    if (!isSortedMode(dm) && !isSortedMode(sm)) {
        ok = appendAll(&res, dst) && orUnsorted(&res, src, false);
    } else if (isSortedMode(dm) && isSortedMode(sm)) {
        ok = orMerge(&res, dst, src, dm, false);
        res->sortMode = dm;
    } else if (isSortedMode(dm)) {
        ok = appendAll(&res, dst) && orIntoSorted(&res, res->nItem, src, dm);
    } else {
        ok = appendAll(&res, src);
        for (int i = 0; ok && i < dst->nItem; ++i) {
            if (isHole(dst, i) || sortedHas(src, itemAt(dst, i), sm)) continue;
            ok = append(&res, itemAt(dst, i)) >= 0;
        }
    }
    if (!ok) {
        std::free(res);
        return nullptr;
    }
    return res;
}

SLIBSzList *orInPlace(SLIBSzList **pDst, const SLIBSzList *src)
{
    compactSlots(*pDst);
    const int dm = (*pDst)->sortMode;
    const int sm = src->sortMode;
    const int nDst = (*pDst)->nItem;
    bool ok;
    if (!isSortedMode(dm) && !isSortedMode(sm)) {
        ok = orUnsorted(pDst, src, true);
    } else if (!isSortedMode(dm)) {
        ok = appendAll(pDst, src);
        if (ok) dropFoundIn(*pDst, nDst, src, sm);
    } else {
        // Appended items go to the end; the sorted order is restored afterwards, also when
        // an append failed part way.
        (*pDst)->sortMode = SLIB_SZLIST_UNSORTED;
        ok = isSortedMode(sm) ? orMerge(pDst, *pDst, src, dm, true) : orIntoSorted(pDst, nDst, src, dm);
        sortSlots(*pDst, dm);
        (*pDst)->sortMode = dm;
    }
    return ok ? *pDst : nullptr;
}

}  // namespace
}  // namespace zolt::szlist

using namespace zolt::szlist;

extern "C" SLIBSzList *PslSLIBSzListOr(SLIBSzList **ppDst, SLIBSzList *pSrc, int iFlags)
{
    if (!ppDst || !*ppDst || !pSrc || (iFlags & ~SLIB_SZLIST_OR_NEW) ||
        (isSortedMode((*ppDst)->sortMode) && isSortedMode(pSrc->sortMode) && (*ppDst)->sortMode != pSrc->sortMode)) {
        return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    }
    if (iFlags & SLIB_SZLIST_OR_NEW) return orNew(*ppDst, pSrc);
    // The union of a list with itself: work from a copy, since *ppDst moves as it grows.
    zolt::UniqueMalloc<SLIBSzList> copy;
    if (pSrc == *ppDst) {
        copy.reset(static_cast<SLIBSzList *>(std::malloc(static_cast<size_t>(pSrc->cbAlloc))));
        if (!copy) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "out of memory");
        std::memcpy(copy.get(), pSrc, static_cast<size_t>(pSrc->cbAlloc));
        pSrc = copy.get();
    }
    return orInPlace(ppDst, pSrc);
}
