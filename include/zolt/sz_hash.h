/* SLIBSzHash: a string-to-string map with open addressing, kept in one heap block.
 *
 * Layout (the appliance's 32-bit layout on every host): a 20-byte header, nSlot slots of
 * two 32-bit offsets {key, value}, then the string area of cbAlloc bytes where each key is
 * followed by its value. Offsets are counted from the start of the block; 0 stands for
 * null. A slot is empty when both are 0, live when key is not 0, a tombstone when only
 * value is set. A function that may grow the hash takes the address of the caller's
 * pointer and stores the new address there. */
#ifndef ZOLT_SZ_HASH_H
#define ZOLT_SZ_HASH_H

#include <zolt/types.h>
#include <zolt/sz_list.h>

typedef struct _tag_SLIBSZHASH_SLOT {
    uint32_t szKey;
    uint32_t szValue;
} SLIBSzHashSlot;

typedef struct _tag_SLIBSZHASH {
    int32_t cbAlloc;  /* capacity of the string area in bytes */
    int32_t cbFree;   /* bytes still free in the string area */
    int32_t nSlot;    /* number of slots */
    int32_t nItem;    /* number of live entries */
    uint32_t pszTop;  /* offset of the next free byte of the string area */
    SLIBSzHashSlot slot[];
} SLIBSzHash;

ZOLT_BEGIN_DECLS

ZOLT_API SLIBSzHash *PshSLIBSzHashAlloc(int cbSize);
ZOLT_API void SLIBSzHashFree(SLIBSzHash *hash);
ZOLT_API void SLIBSzHashClear(SLIBSzHash *hash);
ZOLT_API const char *SzSLIBSzHashGetValue(const SLIBSzHash *hash, const char *key);
ZOLT_API int SLIBSzHashSetValue(SLIBSzHash **pHash, const char *key, const char *value);
ZOLT_API const char *SzSLIBSzHashRemoveKey(SLIBSzHash *hash, const char *key);
ZOLT_API int SLIBSzHashEnumKey(const SLIBSzHash *hash, SLIBSzList **pList);

ZOLT_END_DECLS

#endif
