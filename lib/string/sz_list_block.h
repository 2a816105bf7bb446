// Internals of the string list block shared by the list functions and the union.
//
// The block keeps 32-bit offsets from its own start. The string area is filled downward
// from the end of the block; pszEmpty is the last byte, which is always zero. The first
// string stored ends at that byte (their terminators share it); an empty string is never
// stored at pszEmpty itself, since a slot holding that offset is a hole.
#pragma once

#include <zolt/sz_list.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace zolt::szlist {

inline constexpr int64_t kHeaderSize = 24;
inline constexpr int64_t kMinAlloc = 512;
inline constexpr int64_t kMaxAlloc = INT32_MAX;
// Result of the case-insensitive comparison when it could not compare.
inline constexpr int kCompareError = -2;

inline const char *itemAt(const SLIBSzList *list, int index)
{
    return reinterpret_cast<const char *>(list) + list->ppszItem[index];
}
inline char *itemAt(SLIBSzList *list, int index)
{
    return reinterpret_cast<char *>(list) + list->ppszItem[index];
}
inline bool isHole(const SLIBSzList *list, int index)
{
    return list->ppszItem[index] == list->pszEmpty;
}
inline bool isSortedMode(int mode) { return mode == SLIB_SZLIST_SORT_BYTES || mode == SLIB_SZLIST_SORT_NOCASE; }

// True when p points into the list's block (a string the caller took from this list).
inline bool pointsInto(const SLIBSzList *list, const char *p)
{
    auto b = reinterpret_cast<uintptr_t>(list);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q < b + static_cast<uint32_t>(list->cbAlloc);
}

// Returns str, or a copy of it in keep when it lies inside the list and would move with it.
inline const char *detach(const SLIBSzList *list, const char *str, std::string &keep)
{
    if (!pointsInto(list, str)) return str;
    keep = str;
    return keep.c_str();
}

// Keeps cbFree equal to the gap between the slot array and the string area.
inline void refreshFree(SLIBSzList *list)
{
    list->cbFree = static_cast<int32_t>(static_cast<int64_t>(list->pszTop) - kHeaderSize -
                                        4 * static_cast<int64_t>(list->nItem));
}

// Bytes a string of len characters takes in the string area; atBlockEnd says whether the
// area is still empty (pszTop at the end of the block).
inline int64_t stringBytes(size_t len, bool atBlockEnd)
{
    return static_cast<int64_t>(len) + 1 + (len == 0 && atBlockEnd ? 1 : 0);
}

// Compares two items by a sort mode: -1, 0, 1, or kCompareError (case-insensitive only).
int compare(int mode, const char *a, const char *b);

// Binary search over slots 0..count-1 of a list sorted by mode: the index of an equal item
// or the complement of the insertion point.
int binarySearch(const SLIBSzList *list, int count, const char *str, int mode);

// Sorts the slots (stably) by mode.
void sortSlots(SLIBSzList *list, int mode);

// Copies a string just below pszTop (room must have been made) and returns its offset.
uint32_t storeString(SLIBSzList *list, const char *str, size_t len);

// Makes room for a string of len characters plus extraSlots new slots, doubling the
// block (compacted) as often as needed in one step. On failure (code 0x0200) the list is
// unchanged.
bool ensureRoom(SLIBSzList **pList, size_t len, int64_t extraSlots);

// Appends a copy of str at the end, whatever the sort mode; the index or -1.
int append(SLIBSzList **pList, const char *str);

// Drops the holes, keeping order.
void compactSlots(SLIBSzList *list);

}  // namespace zolt::szlist
