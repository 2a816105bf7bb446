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

/* Strings handed out point into the block: valid until the hash next grows or is freed. */

/* A new empty hash of 31 slots with a string area of max(cbSize, 512) bytes, or null with
 * SLIB_E_NOMEM. The caller frees it with SLIBSzHashFree. */
ZOLT_API ZOLT_NODISCARD SLIBSzHash *PshSLIBSzHashAlloc(int cbSize);
/* Frees the hash; null is ignored. */
ZOLT_API void SLIBSzHashFree(SLIBSzHash *pHash);
/* Removes every entry, keeping the block; null is ignored. */
ZOLT_API void SLIBSzHashClear(SLIBSzHash *pHash);
/* The value of szKey, or null when absent or an argument is null (no code). */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzHashGetValue(const SLIBSzHash *pHash, const char *szKey);
/* Sets szKey to a copy of szValue, growing the hash (*ppHash may move; szKey and szValue
 * may lie inside the hash). The slot used, or -1 (null argument; SLIB_E_NOMEM, the hash
 * then unchanged). */
ZOLT_API ZOLT_NODISCARD int SLIBSzHashSetValue(SLIBSzHash **ppHash, const char *szKey, const char *szValue);
/* Removes szKey and returns its value (still in the block), or null when absent. */
ZOLT_API ZOLT_NODISCARD const char *SzSLIBSzHashRemoveKey(SLIBSzHash *pHash, const char *szKey);
/* Pushes every key in slot order onto *ppList when ppList is not null (it may move). The
 * number of keys, or -1 (pHash null, or the push failed with its code). */
ZOLT_API ZOLT_NODISCARD int SLIBSzHashEnumKey(const SLIBSzHash *pHash, SLIBSzList **ppList);

ZOLT_END_DECLS

#endif
