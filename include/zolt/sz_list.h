/* SLIBSzList: an ordered list of strings kept in one heap block, optionally sorted.
 *
 * Layout (the appliance's 32-bit layout on every host): a 24-byte header, then the item
 * slots growing upward; the strings are stored downward from the end of the block. The
 * string positions are 32-bit byte offsets from the start of the block; use the functions
 * to get at the strings. A function that may grow the list takes the address of the
 * caller's pointer and stores the new address there. */
#ifndef ZOLT_SZ_LIST_H
#define ZOLT_SZ_LIST_H

#include <zolt/types.h>

/* Sort modes */
#define SLIB_SZLIST_UNSORTED 0
#define SLIB_SZLIST_SORT_BYTES 1     /* kept sorted by strcmp */
#define SLIB_SZLIST_SORT_NOCASE 0x10 /* kept sorted by SLIBUnicodeUTF8StrCaseCmp */
/* PslSLIBSzListOr: build the union in a new list instead of extending *ppDst */
#define SLIB_SZLIST_OR_NEW 0x1000

typedef struct _tag_SLIBSZLIST {
    int32_t cbAlloc;       /* size of the whole block in bytes */
    int32_t nItem;         /* item slots in use */
    int32_t cbFree;        /* bytes free between the end of the slots and pszTop */
    int32_t sortMode;      /* 0, SLIB_SZLIST_SORT_BYTES or SLIB_SZLIST_SORT_NOCASE */
    uint32_t pszTop;       /* offset of the lowest byte used by the string area */
    uint32_t pszEmpty;     /* offset of the one-byte empty string in the last byte (holes) */
    uint32_t ppszItem[];   /* offsets of the items */
} SLIBSzList;

ZOLT_BEGIN_DECLS

/* Functions that add take the address of the caller's pointer: the list may move to a
 * bigger block, whose address is stored there (on failure the list stays as it was). A
 * string handed out points into the block: valid until the list next grows, is compacted
 * or freed. A string that lies inside the list itself may be added to it again. */

/* A new empty unsorted list of max(cbSize, 512) bytes, or null with SLIB_E_NOMEM. The
 * caller frees it with SLIBSzListFree. */
ZOLT_API ZOLT_NODISCARD SLIBSzList *PslSLIBSzListAlloc(int cbSize);
/* Frees the list; null is ignored. */
ZOLT_API void SLIBSzListFree(SLIBSzList *pList);
/* Empties the list, keeping its block and sort mode; null is ignored. */
ZOLT_API void SLIBSzListClear(SLIBSzList *pList);
/* The item at iIndex (a hole reads as ""), or null with SLIB_E_PARAM when out of range. */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzListGet(const SLIBSzList *pList, int iIndex);
/* Inserts a copy of szItem at iIndex (past the end: holes fill the gap); in a sorted list at
 * its sorted place instead. The index used, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListInsert(SLIBSzList **ppList, int iIndex, const char *szItem);
/* Inserts at the end (sorted place in a sorted list). As SLIBSzListInsert. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListPush(SLIBSzList **ppList, const char *szItem);
/* Inserts at the front (sorted place in a sorted list). As SLIBSzListInsert. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListUnshift(SLIBSzList **ppList, const char *szItem);
/* Replaces the item at iIndex by a copy of szItem (a sorted list is sorted again). The
 * item's index afterwards, or -1 with SLIB_E_PARAM (iIndex out of range), SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListSet(SLIBSzList **ppList, int iIndex, const char *szItem);
/* Takes the item at iIndex out of the list and returns it (its bytes stay in the block
 * until the list grows), or null with SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzListRemove(SLIBSzList *pList, int iIndex);
/* SzSLIBSzListRemove of the first item. */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzListShift(SLIBSzList *pList);
/* SzSLIBSzListRemove of the last item. */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzListPop(SLIBSzList *pList);
/* Index of an item equal to szItem (byte for byte; binary search in a byte-sorted list), or
 * -1 when none (no code); -1 with SLIB_E_PARAM for null arguments or a list sorted
 * without regard to case. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListFind(const SLIBSzList *pList, const char *szItem);
/* The same comparing with SLIBUnicodeUTF8StrCaseCmp; refuses a byte-sorted list. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListCaseFind(const SLIBSzList *pList, const char *szItem);
/* Sets the sort mode to iMode (0, SLIB_SZLIST_SORT_BYTES, SLIB_SZLIST_SORT_NOCASE), sorting
 * the items (and dropping holes) when it becomes sorted. 0, or -1 with SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListSort(SLIBSzList *pList, int iMode);
/* Drops the holes, keeping the order. 0, or -1 with SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int SLIBSzListCompact(SLIBSzList *pList);
/* A compacted copy in a block twice the size; the old list is freed. The new list, or
 * null with SLIB_E_PARAM, SLIB_E_NOMEM (the old list then stays). */
ZOLT_API ZOLT_NODISCARD SLIBSzList *PslSLIBSzListExpand(SLIBSzList *pList);
/* Adds the items of pSrc that *ppDst lacks to *ppDst (which may move), or with
 * SLIB_SZLIST_OR_NEW builds the union in a new list (the caller frees it). The resulting
 * list, or null with SLIB_E_PARAM (also lists sorted in different modes), SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD SLIBSzList *PslSLIBSzListOr(SLIBSzList **ppDst, SLIBSzList *pSrc, int iFlags);

/* Grows *ppData (malloc'd; null to allocate) to at least cbNeed bytes and stores the new
 * size in *pcbAlloc; a new block is zeroed. 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM (the
 * old block is then freed, *ppData null and *pcbAlloc 0). */
ZOLT_API ZOLT_NODISCARD int ZOLTCheckAndRealloc(void **ppData, unsigned *pcbAlloc, unsigned cbNeed);

ZOLT_END_DECLS

#endif
