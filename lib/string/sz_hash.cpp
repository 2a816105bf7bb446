// The string hash: open addressing with linear probing, keys and values in one block.
//
// Block: a 20-byte header, nSlot slots of two 32-bit offsets, then the string area, filled
// upward. Offsets count from the start of the block, so 0 never names a string.
#include <zolt/sz_hash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "string/sz_hash_walk.h"

namespace zolt::szhash {
namespace {

constexpr int64_t kHeaderSize = 20;
constexpr int64_t kSlotSize = 8;
constexpr int64_t kInitialSlots = 31;
constexpr int64_t kMinArea = 512;
constexpr int64_t kMaxBlock = INT32_MAX;

int64_t areaStart(int64_t nSlot) { return kHeaderSize + kSlotSize * nSlot; }

const char *at(const SLIBSzHash *hash, uint32_t off) { return reinterpret_cast<const char *>(hash) + off; }
char *at(SLIBSzHash *hash, uint32_t off) { return reinterpret_cast<char *>(hash) + off; }

bool isEmpty(const SLIBSzHashSlot &s) { return s.szKey == 0 && s.szValue == 0; }

bool pointsInto(const SLIBSzHash *hash, const char *p)
{
    auto b = reinterpret_cast<uintptr_t>(hash);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q < b + static_cast<uint64_t>(areaStart(hash->nSlot) + hash->cbAlloc);
}

// Returns str, or a copy of it in keep when it lies inside the hash and would move with it.
const char *detach(const SLIBSzHash *hash, const char *str, std::string &keep)
{
    if (!pointsInto(hash, str)) return str;
    keep = str;
    return keep.c_str();
}

// Sum of the key's bytes read as big-endian 32-bit groups (the last one padded with
// zeros), modulo 2^32, then modulo nSlot. It fixes the enumeration order of the keys.
int indexOf(const char *key, int32_t nSlot)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint32_t sum = 0;
    for (;;) {
        uint32_t group = 0;
        int k = 0;
        for (; k < 4 && p[k]; ++k) group |= static_cast<uint32_t>(p[k]) << (24 - 8 * k);
        sum += group;
        if (k < 4) break;
        p += 4;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nSlot));
}

bool keyIs(const SLIBSzHash *hash, const SLIBSzHashSlot &s, const char *key)
{
    return s.szKey != 0 && std::strcmp(at(hash, s.szKey), key) == 0;
}

// Slot of a live key, or -1.
int lookup(const SLIBSzHash *hash, const char *key)
{
    const int n = hash->nSlot;
    const int start = indexOf(key, n);
    int i = start;
    do {
        const SLIBSzHashSlot &s = hash->slot[i];
        if (isEmpty(s)) return -1;
        if (keyIs(hash, s, key)) return i;
        i = i + 1 == n ? 0 : i + 1;
    } while (i != start);
    return -1;
}

// Slot to store key in: its own slot when present, else the first free slot (tombstone or
// empty) met after the start slot, else the start slot itself when it is free; -1 when
// every slot holds another live key.
int slotForInsert(const SLIBSzHash *hash, const char *key)
{
    const int n = hash->nSlot;
    const int start = indexOf(key, n);
    const SLIBSzHashSlot &first = hash->slot[start];
    if (isEmpty(first) || keyIs(hash, first, key)) return start;
    int remembered = -1;
    for (int i = start + 1 == n ? 0 : start + 1; i != start; i = i + 1 == n ? 0 : i + 1) {
        const SLIBSzHashSlot &s = hash->slot[i];
        if (s.szKey == 0) {
            if (remembered < 0) remembered = i;
            if (s.szValue == 0) break;  // empty: the key is absent
        } else if (keyIs(hash, s, key)) {
            return i;
        }
    }
    if (remembered >= 0) return remembered;
    return first.szKey == 0 ? start : -1;
}

// Copies a string (with its terminator) to pszTop; room must have been made.
uint32_t store(SLIBSzHash *hash, const char *str, size_t len)
{
    uint32_t off = hash->pszTop;
    std::memcpy(at(hash, off), str, len + 1);
    hash->pszTop = off + static_cast<uint32_t>(len + 1);
    hash->cbFree -= static_cast<int32_t>(len + 1);
    return off;
}

// A new empty hash, or null when the block cannot be had (no code set).
SLIBSzHash *newHash(int64_t nSlot, int64_t cbAlloc)
{
    const int64_t size = areaStart(nSlot) + cbAlloc;
    if (nSlot > INT32_MAX || cbAlloc > INT32_MAX || size > kMaxBlock) return nullptr;
    auto *hash = static_cast<SLIBSzHash *>(std::calloc(1, static_cast<size_t>(size)));
    if (!hash) return nullptr;
    hash->cbAlloc = static_cast<int32_t>(cbAlloc);
    hash->cbFree = static_cast<int32_t>(cbAlloc);
    hash->nSlot = static_cast<int32_t>(nSlot);
    hash->pszTop = static_cast<uint32_t>(areaStart(nSlot));
    return hash;
}

// Adds a key known to be absent, with room already made.
int addEntry(SLIBSzHash *hash, int slot, const char *key, size_t klen, const char *value, size_t vlen)
{
    hash->slot[slot].szKey = store(hash, key, klen);
    hash->slot[slot].szValue = store(hash, value, vlen);
    ++hash->nItem;
    return slot;
}

// Applies the growth rule before `need` more bytes are stored. A rebuilt hash replaces *pp;
// on failure (code 0x0200) *pp is unchanged.
bool makeRoom(SLIBSzHash **pp, int64_t need)
{
    const SLIBSzHash *hash = *pp;
    const int64_t nSlot = hash->nSlot;
    const int64_t nItem = hash->nItem;
    int64_t slots = nSlot;
    if (static_cast<float>(nSlot - nItem) < 0.25f * static_cast<float>(nSlot)) slots = 4 * nSlot - 5;
    int64_t capacity = hash->cbAlloc;
    if (need >= hash->cbFree) {
        const int64_t avg =
            nItem ? static_cast<int64_t>(static_cast<float>(hash->cbAlloc) / static_cast<float>(nItem)) : need;
        capacity = hash->cbAlloc + need + (nSlot - nItem) * avg;
    }
    if (slots == nSlot && capacity == hash->cbAlloc) return true;
    SLIBSzHash *bigger = newHash(slots, capacity);
    if (!bigger) return ZOLT_FAIL(false, SLIB_E_NOMEM, "out of memory");
    for (int i = 0; i < hash->nSlot; ++i) {
        const SLIBSzHashSlot &s = hash->slot[i];
        if (s.szKey == 0) continue;
        const char *k = at(hash, s.szKey);
        const char *v = at(hash, s.szValue);
        addEntry(bigger, slotForInsert(bigger, k), k, std::strlen(k), v, std::strlen(v));
    }
    std::free(*pp);
    *pp = bigger;
    return true;
}

}  // namespace
}  // namespace zolt::szhash

namespace zolt {

bool forEachSzHashEntry(const SLIBSzHash *hash, const std::function<bool(const char *key, const char *value)> &visit)
{
    for (int32_t i = 0; i < hash->nSlot; ++i) {
        const SLIBSzHashSlot &s = hash->slot[i];
        if (s.szKey == 0) continue;
        if (!visit(szhash::at(hash, s.szKey), s.szValue ? szhash::at(hash, s.szValue) : "")) return false;
    }
    return true;
}

}  // namespace zolt

using namespace zolt::szhash;

extern "C" {

SLIBSzHash *PshSLIBSzHashAlloc(int cbSize)
{
    SLIBSzHash *hash = newHash(kInitialSlots, std::max<int64_t>(cbSize, kMinArea));
    if (!hash) return ZOLT_FAIL(hash, SLIB_E_NOMEM, "out of memory");
    return hash;
}

void SLIBSzHashFree(SLIBSzHash *pHash) { std::free(pHash); }

void SLIBSzHashClear(SLIBSzHash *pHash)
{
    if (!pHash) return;
    for (int i = 0; i < pHash->nSlot; ++i) pHash->slot[i].szKey = 0;
    pHash->nItem = 0;
    pHash->cbFree = pHash->cbAlloc;
    pHash->pszTop = static_cast<uint32_t>(areaStart(pHash->nSlot));
}

const char *SzSLIBSzHashGetValue(const SLIBSzHash *pHash, const char *szKey)
{
    if (!pHash || !szKey) return nullptr;
    int i = lookup(pHash, szKey);
    return i < 0 ? nullptr : at(pHash, pHash->slot[i].szValue);
}

int SLIBSzHashSetValue(SLIBSzHash **ppHash, const char *szKey, const char *szValue)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppHash || !*ppHash || !szKey || !szValue) return -1;
        SLIBSzHash *hash = *ppHash;
        std::string keepKey, keepValue;
        szKey = detach(hash, szKey, keepKey);
        szValue = detach(hash, szValue, keepValue);
        int i = slotForInsert(hash, szKey);
        if (i < 0) return -1;
        const size_t klen = std::strlen(szKey);
        const size_t vlen = std::strlen(szValue);
        if (hash->slot[i].szKey != 0) {
            char *old = at(hash, hash->slot[i].szValue);
            if (vlen <= std::strlen(old)) {
                std::memmove(old, szValue, vlen + 1);
                return i;
            }
            if (vlen >= static_cast<size_t>(kMaxBlock)) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
            if (!makeRoom(ppHash, static_cast<int64_t>(vlen) + 1)) return -1;
            if (*ppHash != hash) {
                hash = *ppHash;
                i = slotForInsert(hash, szKey);
            }
            hash->slot[i].szValue = store(hash, szValue, vlen);
            return i;
        }
        if (klen >= static_cast<size_t>(kMaxBlock) || vlen >= static_cast<size_t>(kMaxBlock))
            return ZOLT_FAIL(-1, SLIB_E_NOMEM, "out of memory");
        if (!makeRoom(ppHash, static_cast<int64_t>(klen + vlen) + 2)) return -1;
        if (*ppHash != hash) {
            hash = *ppHash;
            i = slotForInsert(hash, szKey);
        }
        return addEntry(hash, i, szKey, klen, szValue, vlen);
    });
}

const char *SzSLIBSzHashRemoveKey(SLIBSzHash *pHash, const char *szKey)
{
    if (!pHash || !szKey) return nullptr;
    int i = lookup(pHash, szKey);
    if (i < 0) return nullptr;
    pHash->slot[i].szKey = 0;
    --pHash->nItem;
    return at(pHash, pHash->slot[i].szValue);
}

int SLIBSzHashEnumKey(const SLIBSzHash *pHash, SLIBSzList **ppList)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pHash) return -1;
        if (pHash->nItem == 0) return 0;
        int count = 0;
        for (int i = 0; i < pHash->nSlot; ++i) {
            const SLIBSzHashSlot &s = pHash->slot[i];
            if (s.szKey == 0) continue;
            if (ppList && SLIBSzListPush(ppList, at(pHash, s.szKey)) < 0) return -1;
            ++count;
        }
        return count;
    });
}

}  // extern "C"
