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
/* PslSLIBSzListOr: build the union in a new list instead of extending dst */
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

ZOLT_API SLIBSzList *PslSLIBSzListAlloc(int cbSize);
ZOLT_API void SLIBSzListFree(SLIBSzList *list);
ZOLT_API void SLIBSzListClear(SLIBSzList *list);
ZOLT_API const char *SzSLIBSzListGet(const SLIBSzList *list, int index);
ZOLT_API int SLIBSzListInsert(SLIBSzList **pList, int index, const char *str);
ZOLT_API int SLIBSzListPush(SLIBSzList **pList, const char *str);
ZOLT_API int SLIBSzListUnshift(SLIBSzList **pList, const char *str);
ZOLT_API int SLIBSzListSet(SLIBSzList **pList, int index, const char *str);
ZOLT_API const char *SzSLIBSzListRemove(SLIBSzList *list, int index);
ZOLT_API const char *SzSLIBSzListShift(SLIBSzList *list);
ZOLT_API const char *SzSLIBSzListPop(SLIBSzList *list);
ZOLT_API int SLIBSzListFind(const SLIBSzList *list, const char *str);
ZOLT_API int SLIBSzListCaseFind(const SLIBSzList *list, const char *str);
ZOLT_API int SLIBSzListSort(SLIBSzList *list, int mode);
ZOLT_API int SLIBSzListCompact(SLIBSzList *list);
ZOLT_API SLIBSzList *PslSLIBSzListExpand(SLIBSzList *list);
ZOLT_API SLIBSzList *PslSLIBSzListOr(SLIBSzList **pDst, SLIBSzList *src, int flags);

/* Grows *ppData to at least cbNeed bytes; 0 or -1. */
ZOLT_API int ZOLTCheckAndRealloc(void **ppData, unsigned *pcbAlloc, unsigned cbNeed);

ZOLT_END_DECLS

#endif
