/*
 * Tests the open-addressed string hash, whose header, slot array and string area sit in one block
 * and are reached by offsets from its start. areaStart finds where the string area begins.
 * expectSound checks free space, key offsets and the share of empty slots, and enumKeys copies the
 * key list out. The tests fix the slot formula and when slots and string area grow, then check
 * tombstones after removal, value rewriting and what a failed growth leaves. A final test compares
 * the hash with std::unordered_map under random operations. Calls that may grow the block take the
 * owner's address, since the hash can move.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/sz_hash.h>

#include "test_support.h"
#include "tight_memory.h"

using namespace zolt::test;

namespace {

// The area follows the 20-byte header and nSlot slots of 8 bytes, for example 20 + 8 * 31 = 268 in
// a fresh hash.
uint32_t areaStart(const SLIBSzHash *h) { return 20 + 8 * static_cast<uint32_t>(h->nSlot); }

// The accounting of the string area and the slot counts.
void expectSound(const SLIBSzHash *h)
{
    // pszTop is an offset from the block start. The bytes used are pszTop minus the area start,
    // and cbFree must be what is left of cbAlloc.
    EXPECT_EQ(h->cbFree, h->cbAlloc - static_cast<int32_t>(h->pszTop - areaStart(h)));
    EXPECT_GE(h->cbFree, 0);
    int live = 0;
    const uint32_t end = areaStart(h) + static_cast<uint32_t>(h->cbAlloc);
    for (int i = 0; i < h->nSlot; ++i) {
        const SLIBSzHashSlot &s = h->slot[i];
        // A zero key marks a free slot or a tombstone, and neither is counted.
        if (!s.szKey) continue;
        ++live;
        ASSERT_GE(s.szKey, areaStart(h));
        ASSERT_LT(s.szValue, end);
        ASSERT_LT(s.szValue, h->pszTop);
    }
    EXPECT_EQ(live, h->nItem);
    // 4 * free >= nSlot - 4 keeps about a quarter of the slots empty. With 31 slots, 24 items pass
    // (4 * 7 = 28 >= 27) but 25 would not (24 < 27).
    EXPECT_GE(4 * (h->nSlot - h->nItem), h->nSlot - 4) << "about a quarter of the slots stays free";
}

std::vector<std::string> enumKeys(const SLIBSzHash *h)
{
    SLIBSzList *list = PslSLIBSzListAlloc(0);
    // Passing the list's address lets EnumKey grow it. The returned count must match the items
    // appended to the empty list.
    int n = SLIBSzHashEnumKey(h, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(SzSLIBSzListGet(list, i));
    SLIBSzListFree(list);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

TEST(SzHash, AllocFigures)
{
    // areaStart and the 20 + 31 * 8 offsets below depend on these sizes.
    static_assert(sizeof(SLIBSzHash) == 20 && sizeof(SLIBSzHashSlot) == 8);
    struct Case {
        int cbSize;
        int cbAlloc;
    } cases[] = {{0, 512}, {-1, 512}, {2000, 2000}};
    for (const Case &c : cases) {
        zolt::SzHashOwner h(PshSLIBSzHashAlloc(c.cbSize));
        ASSERT_NE(h.get(), nullptr);
        EXPECT_EQ(h->nSlot, 31);
        EXPECT_EQ(h->cbAlloc, c.cbAlloc);
        EXPECT_EQ(h->cbFree, c.cbAlloc);
        EXPECT_EQ(h->nItem, 0);
        EXPECT_EQ(h->pszTop, 20u + 31 * 8);
    }
    SLIBErrorSet(0);
    EXPECT_EQ(PshSLIBSzHashAlloc(INT32_MAX), nullptr);  // the block would pass 2^31 bytes
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOMEM);
    // Free and Clear accept null.
    SLIBSzHashFree(nullptr);
    SLIBSzHashClear(nullptr);
}

// The slot of a key in a fresh hash is its index: big-endian four-byte groups, the last one
// padded with zeros after it, summed modulo 2^32, then modulo 31.
TEST(SzHash, IndexSumsBigEndianGroups)
{
    struct Case {
        const char *key;
        int slot;
    } cases[] = {
        {"ab", 0x61620000 % 31},                          // 12
        {"ba", 0x62610000 % 31},                          // 26: the order of the letters counts
        {"abcd", 0x61626364 % 31},                        // 5: one group
        {"abcde", (0x61626364u + 0x65000000u) % 31},      // 9: the fifth byte is the top byte
        {"\xff\xff\xff\xff\xff", 0xFEFFFFFFu % 31},       // 18: the sum wraps at 2^32
        {"", 0},
    };
    for (const Case &c : cases) {
        zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
        // SetValue returns the slot it used, which in an empty hash is the index itself. The empty
        // key adds no groups and lands in slot 0.
        EXPECT_EQ(SLIBSzHashSetValue(h.addr(), c.key, "v"), c.slot) << c.key;
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), c.key), "v");
    }
}

TEST(SzHash, SlotsGrowAtTheTwentyFifthEntry)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    // 24 entries are the most that 31 slots hold under the quarter-free rule.
    for (int i = 0; i < 24; ++i) ASSERT_GE(SLIBSzHashSetValue(h.addr(), ("k" + std::to_string(i)).c_str(), "v"), 0);
    SLIBSzHash *before = h.get();
    EXPECT_EQ(h->nSlot, 31);
    // Replacing a value by one not longer adds nothing and never grows.
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "k0", "w"), 0);
    EXPECT_EQ(h.get(), before);
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "k24", "v"), 0);
    // The 25th entry grows the slots from 31 to 119, while the string area keeps its 512 bytes.
    EXPECT_EQ(h->nSlot, 119);
    EXPECT_EQ(h->nItem, 25);
    EXPECT_EQ(h->cbAlloc, 512);
    // Each entry costs key, value and two terminators: 5 bytes for "k0" to "k9" and 6 for "k10" to
    // "k24", 140 in all. Replacing "v" by "w" reused its bytes.
    EXPECT_EQ(h->cbFree, 512 - (10 * 5 + 15 * 6));  // "kN" + "v" and "kNN" + "v"
    for (int i = 0; i < 25; ++i)
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), ("k" + std::to_string(i)).c_str()), i == 0 ? "w" : "v") << i;
    expectSound(h.get());
}

TEST(SzHash, StringAreaGrowsByTheAverageEntry)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> first;
        int cbAlloc;
    } cases[] = {
        // empty hash: need 603, average taken as need: 512 + 603 + 31 * 603
        {{}, 512 + 603 + 31 * 603},
        // two entries: average 512 / 2 = 256: 512 + 603 + 29 * 256
        {{{"a", "1"}, {"b", "2"}}, 512 + 603 + 29 * 256},
    };
    for (const Case &c : cases) {
        zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
        for (auto &[k, v] : c.first) (void)SLIBSzHashSetValue(h.addr(), k.c_str(), v.c_str());
        const std::string big(600, 'x');
        ASSERT_GE(SLIBSzHashSetValue(h.addr(), "c", big.c_str()), 0);
        EXPECT_EQ(h->nSlot, 31);
        EXPECT_EQ(h->cbAlloc, c.cbAlloc);
        // Free space is the new size less 603 for "c" and 4 bytes for each earlier one-letter
        // pair.
        EXPECT_EQ(h->cbFree, c.cbAlloc - 603 - 4 * static_cast<int>(c.first.size()));
        EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "c"), big);
        expectSound(h.get());
    }
    // need equal to cbFree grows as well.
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    const std::string fits(512 - 3, 'y');  // key "k", value, two terminators: exactly 512
    (void)SLIBSzHashSetValue(h.addr(), "k", fits.c_str());
    // The need of 512 equals cbFree, and with no entries the average is the need itself, so the
    // area grows to 512 + 512 + 31 * 512.
    EXPECT_EQ(h->cbAlloc, 512 + 512 + 31 * 512);
}

TEST(SzHash, RemovedEntriesBecomeTombstonesThatProbingPasses)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    // "a!" and "a@" share index 6.
    ASSERT_EQ(SLIBSzHashSetValue(h.addr(), "a!", "first"), 6);
    ASSERT_EQ(SLIBSzHashSetValue(h.addr(), "a@", "second"), 7);
    EXPECT_STREQ(SzSLIBSzHashRemoveKey(h.get(), "a!"), "first");
    // Removal zeroes only the key offset. The value offset stays non-zero as a tombstone, so
    // lookups for "a@" keep probing past slot 6 to slot 7.
    EXPECT_EQ(h->slot[6].szKey, 0u);
    EXPECT_NE(h->slot[6].szValue, 0u);
    EXPECT_EQ(h->nItem, 1);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "a!"), nullptr);
    // A second removal finds nothing and returns null.
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.get(), "a!"), nullptr);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "a@"), "second");
    // A tombstone at the start slot is passed: the key goes to the first free slot after it.
    EXPECT_EQ(SLIBSzHashSetValue(h.addr(), "a!", "again"), 8);
    // A tombstone after the start slot is reused.
    ASSERT_NE(SzSLIBSzHashRemoveKey(h.get(), "a@"), nullptr);
    EXPECT_EQ(SLIBSzHashSetValue(h.addr(), "a@", "back"), 7);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "a!"), "again");
    expectSound(h.get());
}

TEST(SzHash, LongerValueMovesShorterReusesTheBytes)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "key", "a"), 0);
    const char *first = SzSLIBSzHashGetValue(h.get(), "key");
    // Positions are kept as offsets and values, because the block can move when it grows.
    const uint32_t top = h->pszTop;
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "key", "abc"), 0);
    const char *moved = SzSLIBSzHashGetValue(h.get(), "key");
    // "abc" does not fit where "a" was, so it goes to the top of the area, and pszTop moves by 4
    // for "abc" and its terminator.
    EXPECT_NE(moved, first);
    EXPECT_EQ(h->pszTop, top + 4);
    EXPECT_EQ(h->nItem, 1);
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "key", "b"), 0);
    // A value not longer than the current one is written over it, so the pointer and pszTop stay
    // the same.
    EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "key"), moved);
    EXPECT_STREQ(moved, "b");
    EXPECT_EQ(h->pszTop, top + 4);
    // A value taken from the hash itself, also when the hash grows meanwhile.
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "copy", SzSLIBSzHashGetValue(h.get(), "key")), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "copy"), "b");
    const std::string big(700, 'z');
    (void)SLIBSzHashSetValue(h.addr(), "big", big.c_str());
    for (int i = 0; i < 30; ++i)
        ASSERT_GE(SLIBSzHashSetValue(h.addr(), ("n" + std::to_string(i)).c_str(), SzSLIBSzHashGetValue(h.get(), "big")), 0);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "n29"), big);
    expectSound(h.get());
}

TEST(SzHash, EnumKeyFollowsSlotOrder)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    for (const char *k : {"ba", "abcde", "ab", "a"}) (void)SLIBSzHashSetValue(h.addr(), k, "v");
    // slots: "a" 2, "abcde" 9, "ab" 12, "ba" 26
    EXPECT_EQ(enumKeys(h.get()), (std::vector<std::string>{"a", "abcde", "ab", "ba"}));
    // A null list only counts the keys. An address holding a null list is refused, and so is a
    // null hash.
    EXPECT_EQ(SLIBSzHashEnumKey(h.get(), nullptr), 4);
    SLIBSzList *none = nullptr;
    EXPECT_EQ(SLIBSzHashEnumKey(h.get(), &none), -1);
    EXPECT_EQ(SLIBSzHashEnumKey(nullptr, nullptr), -1);

    zolt::SzHashOwner empty(PshSLIBSzHashAlloc(0));
    SLIBSzList *list = PslSLIBSzListAlloc(0);
    (void)SLIBSzListPush(&list, "untouched");
    // An empty hash returns 0 and leaves the list as it was, even when the list is null.
    EXPECT_EQ(SLIBSzHashEnumKey(empty.get(), &list), 0);
    EXPECT_EQ(list->nItem, 1);
    EXPECT_EQ(SLIBSzHashEnumKey(empty.get(), &none), 0);
    SLIBSzListFree(list);
}

TEST(SzHash, ClearForgetsEverythingAndLeavesTombstones)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    for (const char *k : {"a", "b", "c"}) (void)SLIBSzHashSetValue(h.addr(), k, "value");
    // Clear resets the counts and pszTop to the area start but turns each used slot into a
    // tombstone, three here.
    SLIBSzHashClear(h.get());
    EXPECT_EQ(h->nItem, 0);
    EXPECT_EQ(h->cbFree, 512);
    EXPECT_EQ(h->pszTop, areaStart(h.get()));
    int tombstones = 0;
    for (int i = 0; i < h->nSlot; ++i) {
        EXPECT_EQ(h->slot[i].szKey, 0u);
        tombstones += h->slot[i].szValue != 0;
    }
    EXPECT_EQ(tombstones, 3);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "a"), nullptr);
    EXPECT_EQ(SLIBSzHashEnumKey(h.get(), nullptr), 0);
    ASSERT_GE(SLIBSzHashSetValue(h.addr(), "b", "new"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "b"), "new");
    expectSound(h.get());
}

TEST(SzHash, BadArgumentsReturnWithoutACode)
{
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    SLIBSzHash *none = nullptr;
    // These calls return -1 or null but set no error code, which SLIBErrorGet confirms below.
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBSzHashSetValue(h.addr(), nullptr, "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(h.addr(), "k", nullptr), -1);
    EXPECT_EQ(SLIBSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(SzSLIBSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), nullptr), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(nullptr, "k"), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.get(), nullptr), nullptr);
    EXPECT_EQ(SLIBErrorGet(), 0);
    EXPECT_EQ(h->nItem, 0);
}

TEST(SzHash, FailedGrowthLeavesTheHashAsItWas)
{
    ZOLT_SKIP_WITHOUT_MEMORY_CAP();
    // In tight memory, growing for a 40 MiB value must fail with SLIB_E_NOMEM. The block must stay
    // at its address and byte-identical, both for a new key and for a replacement that would have
    // to move.
    int status = withTightMemory([] {
        zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
        (void)SLIBSzHashSetValue(h.addr(), "a", "1");
        SLIBSzHash *before = h.get();
        // The copy spans the header, 31 slots and the 512-byte area of the fresh block.
        std::vector<char> copy(reinterpret_cast<char *>(h.get()), reinterpret_cast<char *>(h.get()) + 20 + 31 * 8 + 512);
        std::string big(40 << 20, 'x');  // the grown hash would need as much again
        if (SLIBSzHashSetValue(h.addr(), "b", big.c_str()) != -1 || SLIBErrorGet() != SLIB_E_NOMEM) return 1;
        if (h.get() != before || std::memcmp(copy.data(), h.get(), copy.size()) != 0) return 2;
        if (SLIBSzHashSetValue(h.addr(), "a", big.c_str()) != -1 || SLIBErrorGet() != SLIB_E_NOMEM) return 3;
        if (std::memcmp(copy.data(), h.get(), copy.size()) != 0) return 4;
        return std::string(SzSLIBSzHashGetValue(h.get(), "a")) == "1" ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// Random sets, replacements and removals from a small key space (so that keys collide,
// come back after removal and values change length) against std::unordered_map.
TEST(SzHash, BehavesLikeAMapUnderRandomOperations)
{
    // A fixed seed makes any failing step repeatable.
    std::mt19937 rng(77031);
    zolt::SzHashOwner h(PshSLIBSzHashAlloc(0));
    std::unordered_map<std::string, std::string> model;
    // 300 keys keep collisions and reuse frequent. Value lengths of 0 to 23 make replacements both
    // grow and shrink.
    auto randomKey = [&] { return "k" + std::to_string(rng() % 300); };
    auto randomValue = [&] { return std::string(rng() % 24, static_cast<char>('a' + rng() % 26)); };
    for (int step = 0; step < 6000; ++step) {
        const std::string key = randomKey();
        // Half of the steps set and a third remove. One in 1200 on average clears the hash.
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: {
            const std::string value = randomValue();
            int slot = SLIBSzHashSetValue(h.addr(), key.c_str(), value.c_str());
            ASSERT_GE(slot, 0) << step;
            ASSERT_LT(slot, h->nSlot);
            // The returned slot must hold this key, read as an offset from the block start.
            ASSERT_STREQ(reinterpret_cast<const char *>(h.get()) + h->slot[slot].szKey, key.c_str());
            model[key] = value;
            break;
        }
        case 3:
        case 4: {
            const char *removed = SzSLIBSzHashRemoveKey(h.get(), key.c_str());
            auto it = model.find(key);
            ASSERT_EQ(removed != nullptr, it != model.end()) << step;
            if (removed) {
                ASSERT_EQ(removed, it->second);
                model.erase(it);
            }
            break;
        }
        case 5:
            if (rng() % 200 == 0) {
                SLIBSzHashClear(h.get());
                model.clear();
            }
            break;
        }
        // After each step the touched key and nItem must match the model.
        const char *got = SzSLIBSzHashGetValue(h.get(), key.c_str());
        auto it = model.find(key);
        ASSERT_EQ(got != nullptr, it != model.end()) << step;
        if (got) {
            ASSERT_EQ(got, it->second) << step;
        }
        ASSERT_EQ(h->nItem, static_cast<int>(model.size())) << step;
        // Every 500 steps the whole key set is compared with order ignored, and the block's
        // accounting is checked.
        if (step % 500 == 0) {
            std::vector<std::string> keys = enumKeys(h.get());
            std::sort(keys.begin(), keys.end());
            std::vector<std::string> expected;
            for (auto &[k, v] : model) expected.push_back(k);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(keys, expected) << step;
            expectSound(h.get());
        }
    }
    for (auto &[k, v] : model) EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), k.c_str()), v);
    // By the end the slot count must have grown past the initial 31.
    EXPECT_GT(h->nSlot, 31);
}

}  // namespace
