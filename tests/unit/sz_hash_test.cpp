/*
 * Tests the SLIBSzHash string hash against its exact memory layout: a 20-byte header, then nSlot
 * 8-byte slots holding offsets from the block start, then a string area of cbAlloc bytes filled
 * upward from pszTop. The tests build hashes through the Hash owner and drive the set, get,
 * remove, enumerate and clear calls. They check slot numbers, growth figures and error codes
 * against arithmetic traced by hand. Sets take a pointer to the pointer because growth can replace
 * the block. expectSound checks the bookkeeping after changes, and a randomized test compares the
 * hash with std::unordered_map.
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

// The default member initializer allocates with size 0. Tests pass &p to set calls so a grown
// block replaces the old pointer, and the destructor frees whichever block p holds last.
struct Hash {
    SLIBSzHash *p = PshSLIBSzHashAlloc(0);
    Hash() = default;
    explicit Hash(int cbSize) : p(PshSLIBSzHashAlloc(cbSize)) {}
    ~Hash() { SLIBSzHashFree(p); }
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
};

// For a fresh hash the string area starts at 20 + 8 * 31 = 268.
uint32_t areaStart(const SLIBSzHash *h) { return 20 + 8 * static_cast<uint32_t>(h->nSlot); }

// The accounting of the string area and the slot counts.
void expectSound(const SLIBSzHash *h)
{
    // Used bytes are pszTop minus the area start, so free plus used must equal cbAlloc.
    EXPECT_EQ(h->cbFree, h->cbAlloc - static_cast<int32_t>(h->pszTop - areaStart(h)));
    EXPECT_GE(h->cbFree, 0);
    int live = 0;
    const uint32_t end = areaStart(h) + static_cast<uint32_t>(h->cbAlloc);
    for (int i = 0; i < h->nSlot; ++i) {
        const SLIBSzHashSlot &s = h->slot[i];
        if (!s.szKey) continue;
        ++live;
        // A slot is live when its key offset is nonzero. Its key must lie at or past the area
        // start, and its value must lie below both the area end and pszTop.
        ASSERT_GE(s.szKey, areaStart(h));
        ASSERT_LT(s.szValue, end);
        ASSERT_LT(s.szValue, h->pszTop);
    }
    EXPECT_EQ(live, h->nItem);
    // With 31 slots, 4 * (31 - n) >= 27 allows at most n = 24 items, which matches growth at the
    // 25th entry.
    EXPECT_GE(4 * (h->nSlot - h->nItem), h->nSlot - 4) << "about a quarter of the slots stays free";
}

std::vector<std::string> enumKeys(const SLIBSzHash *h)
{
    SLIBSzList *list = PslSLIBSzListAlloc(0);
    int n = SLIBSzHashEnumKey(h, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(SzSLIBSzListGet(list, i));
    SLIBSzListFree(list);
    // The return value of SLIBSzHashEnumKey must equal the number of keys pushed onto the list.
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

TEST(SzHash, AllocFigures)
{
    // Every offset computed in these tests depends on these two sizes.
    static_assert(sizeof(SLIBSzHash) == 20 && sizeof(SLIBSzHashSlot) == 8);
    struct Case {
        int cbSize;
        int cbAlloc;
    } cases[] = {{0, 512}, {-1, 512}, {2000, 2000}};
    for (const Case &c : cases) {
        Hash h(c.cbSize);
        ASSERT_NE(h.p, nullptr);
        EXPECT_EQ(h.p->nSlot, 31);
        EXPECT_EQ(h.p->cbAlloc, c.cbAlloc);
        EXPECT_EQ(h.p->cbFree, c.cbAlloc);
        EXPECT_EQ(h.p->nItem, 0);
        EXPECT_EQ(h.p->pszTop, 20u + 31 * 8);
    }
    // The code is cleared first, so the check sees only a code set by the failing allocation.
    SLIBErrorSet(0);
    EXPECT_EQ(PshSLIBSzHashAlloc(INT32_MAX), nullptr);  // the block would pass 2^31 bytes
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOMEM);
    // Free and clear are called with null and must return without crashing.
    SLIBSzHashFree(nullptr);
    SLIBSzHashClear(nullptr);
}

// The slot of a key in a fresh hash is its index: big-endian four-byte groups, the last one
// padded with zeros after it, summed modulo 2^32, then modulo 31.
TEST(SzHash, IndexSumsBigEndianGroups)
{
    // The empty key sums no groups, so it lands in slot 0.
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
        Hash h;
        // Each key gets its own fresh hash, so no collision can push it past its index.
        EXPECT_EQ(SLIBSzHashSetValue(&h.p, c.key, "v"), c.slot) << c.key;
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, c.key), "v");
    }
}

TEST(SzHash, SlotsGrowAtTheTwentyFifthEntry)
{
    Hash h;
    // 24 entries is the most that 31 slots hold while keeping a quarter of them free.
    for (int i = 0; i < 24; ++i) ASSERT_GE(SLIBSzHashSetValue(&h.p, ("k" + std::to_string(i)).c_str(), "v"), 0);
    SLIBSzHash *before = h.p;
    EXPECT_EQ(h.p->nSlot, 31);
    // Replacing a value by one not longer adds nothing and never grows.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "k0", "w"), 0);
    EXPECT_EQ(h.p, before);
    // The 25th entry grows the slots from 31 to 119, while cbAlloc stays 512 because the strings
    // still fit.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "k24", "v"), 0);
    EXPECT_EQ(h.p->nSlot, 119);
    EXPECT_EQ(h.p->nItem, 25);
    EXPECT_EQ(h.p->cbAlloc, 512);
    // Each entry stores key and value with their terminators, so "k0" + "v" takes 3 + 2 = 5 bytes.
    EXPECT_EQ(h.p->cbFree, 512 - (10 * 5 + 15 * 6));  // "kN" + "v" and "kNN" + "v"
    for (int i = 0; i < 25; ++i)
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, ("k" + std::to_string(i)).c_str()), i == 0 ? "w" : "v") << i;
    expectSound(h.p);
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
        Hash h;
        for (auto &[k, v] : c.first) (void)SLIBSzHashSetValue(&h.p, k.c_str(), v.c_str());
        const std::string big(600, 'x');
        ASSERT_GE(SLIBSzHashSetValue(&h.p, "c", big.c_str()), 0);
        EXPECT_EQ(h.p->nSlot, 31);
        EXPECT_EQ(h.p->cbAlloc, c.cbAlloc);
        // Each earlier entry takes 4 bytes: a one-letter key and value with terminators. "c" with
        // its 600-byte value takes 2 + 601 = 603.
        EXPECT_EQ(h.p->cbFree, c.cbAlloc - 603 - 4 * static_cast<int>(c.first.size()));
        EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "c"), big);
        expectSound(h.p);
    }
    // need equal to cbFree grows as well.
    Hash h;
    const std::string fits(512 - 3, 'y');  // key "k", value, two terminators: exactly 512
    (void)SLIBSzHashSetValue(&h.p, "k", fits.c_str());
    // The growth formula is 512 + need + 31 * average, and the average is taken as need because
    // the hash is empty.
    EXPECT_EQ(h.p->cbAlloc, 512 + 512 + 31 * 512);
}

TEST(SzHash, RemovedEntriesBecomeTombstonesThatProbingPasses)
{
    Hash h;
    // "a!" and "a@" share index 6.
    ASSERT_EQ(SLIBSzHashSetValue(&h.p, "a!", "first"), 6);
    ASSERT_EQ(SLIBSzHashSetValue(&h.p, "a@", "second"), 7);
    EXPECT_STREQ(SzSLIBSzHashRemoveKey(h.p, "a!"), "first");
    // Removal zeroes the key offset but keeps the value offset, which marks a tombstone that
    // lookups probe past instead of stopping at.
    EXPECT_EQ(h.p->slot[6].szKey, 0u);
    EXPECT_NE(h.p->slot[6].szValue, 0u);
    EXPECT_EQ(h.p->nItem, 1);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "a!"), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.p, "a!"), nullptr);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "a@"), "second");
    // A tombstone at the start slot is passed: the key goes to the first free slot after it.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "a!", "again"), 8);
    // A tombstone after the start slot is reused.
    ASSERT_NE(SzSLIBSzHashRemoveKey(h.p, "a@"), nullptr);
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "a@", "back"), 7);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "a!"), "again");
    expectSound(h.p);
}

TEST(SzHash, LongerValueMovesShorterReusesTheBytes)
{
    Hash h;
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "key", "a"), 0);
    const char *first = SzSLIBSzHashGetValue(h.p, "key");
    // Saving top shows that the longer value is appended there: "abc" plus its terminator is 4
    // bytes.
    const uint32_t top = h.p->pszTop;
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "key", "abc"), 0);
    const char *moved = SzSLIBSzHashGetValue(h.p, "key");
    EXPECT_NE(moved, first);
    EXPECT_EQ(h.p->pszTop, top + 4);
    EXPECT_EQ(h.p->nItem, 1);
    // A value no longer than the current one overwrites the current bytes in place, so top does
    // not move.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "key", "b"), 0);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "key"), moved);
    EXPECT_STREQ(moved, "b");
    EXPECT_EQ(h.p->pszTop, top + 4);
    // A value taken from the hash itself, also when the hash grows meanwhile.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "copy", SzSLIBSzHashGetValue(h.p, "key")), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "copy"), "b");
    const std::string big(700, 'z');
    (void)SLIBSzHashSetValue(&h.p, "big", big.c_str());
    // Each value passed in is a pointer into the hash itself, and a set that grows and moves the
    // block must still copy it correctly.
    for (int i = 0; i < 30; ++i)
        ASSERT_GE(SLIBSzHashSetValue(&h.p, ("n" + std::to_string(i)).c_str(), SzSLIBSzHashGetValue(h.p, "big")), 0);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "n29"), big);
    expectSound(h.p);
}

TEST(SzHash, EnumKeyFollowsSlotOrder)
{
    Hash h;
    // Keys are inserted in an order different from their slot order, so enumeration must follow
    // the slots.
    for (const char *k : {"ba", "abcde", "ab", "a"}) (void)SLIBSzHashSetValue(&h.p, k, "v");
    // slots: "a" 2, "abcde" 9, "ab" 12, "ba" 26
    EXPECT_EQ(enumKeys(h.p), (std::vector<std::string>{"a", "abcde", "ab", "ba"}));
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, nullptr), 4);
    SLIBSzList *none = nullptr;
    // A pointer to a null list gives -1, while passing no list pointer at all only counts the
    // keys.
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, &none), -1);
    EXPECT_EQ(SLIBSzHashEnumKey(nullptr, nullptr), -1);

    Hash empty;
    SLIBSzList *list = PslSLIBSzListAlloc(0);
    (void)SLIBSzListPush(&list, "untouched");
    // An empty hash returns 0 and leaves the given list as it was.
    EXPECT_EQ(SLIBSzHashEnumKey(empty.p, &list), 0);
    EXPECT_EQ(list->nItem, 1);
    EXPECT_EQ(SLIBSzHashEnumKey(empty.p, &none), 0);
    SLIBSzListFree(list);
}

TEST(SzHash, ClearForgetsEverythingAndLeavesTombstones)
{
    Hash h;
    for (const char *k : {"a", "b", "c"}) (void)SLIBSzHashSetValue(&h.p, k, "value");
    // Clear resets the counts and top but keeps the three value offsets as tombstones.
    SLIBSzHashClear(h.p);
    EXPECT_EQ(h.p->nItem, 0);
    EXPECT_EQ(h.p->cbFree, 512);
    EXPECT_EQ(h.p->pszTop, areaStart(h.p));
    int tombstones = 0;
    for (int i = 0; i < h.p->nSlot; ++i) {
        EXPECT_EQ(h.p->slot[i].szKey, 0u);
        tombstones += h.p->slot[i].szValue != 0;
    }
    EXPECT_EQ(tombstones, 3);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "a"), nullptr);
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, nullptr), 0);
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "b", "new"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "b"), "new");
    expectSound(h.p);
}

TEST(SzHash, BadArgumentsReturnWithoutACode)
{
    Hash h;
    SLIBSzHash *none = nullptr;
    // The code is cleared first, so the final check shows that none of the bad calls set one.
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, nullptr, "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "k", nullptr), -1);
    EXPECT_EQ(SLIBSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(SzSLIBSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, nullptr), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(nullptr, "k"), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.p, nullptr), nullptr);
    EXPECT_EQ(SLIBErrorGet(), 0);
    EXPECT_EQ(h.p->nItem, 0);
}

TEST(SzHash, FailedGrowthLeavesTheHashAsItWas)
{
    // The test runs only where a memory cap can make the grown allocation fail.
    ZOLT_SKIP_WITHOUT_MEMORY_CAP();
    int status = withTightMemory([] {
        Hash h;
        (void)SLIBSzHashSetValue(&h.p, "a", "1");
        SLIBSzHash *before = h.p;
        // A byte copy of the header, the 31 slots and the 512-byte area lets the test prove that
        // the failed sets wrote nothing.
        std::vector<char> copy(reinterpret_cast<char *>(h.p), reinterpret_cast<char *>(h.p) + 20 + 31 * 8 + 512);
        std::string big(40 << 20, 'x');  // the grown hash would need as much again
        if (SLIBSzHashSetValue(&h.p, "b", big.c_str()) != -1 || SLIBErrorGet() != SLIB_E_NOMEM) return 1;
        if (h.p != before || std::memcmp(copy.data(), h.p, copy.size()) != 0) return 2;
        // Replacing an existing key's value with the big one must fail the same way and leave the
        // block untouched. Each distinct return code names the step that went wrong.
        if (SLIBSzHashSetValue(&h.p, "a", big.c_str()) != -1 || SLIBErrorGet() != SLIB_E_NOMEM) return 3;
        if (std::memcmp(copy.data(), h.p, copy.size()) != 0) return 4;
        return std::string(SzSLIBSzHashGetValue(h.p, "a")) == "1" ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

// Random sets, replacements and removals from a small key space (so that keys collide,
// come back after removal and values change length) against std::unordered_map.
TEST(SzHash, BehavesLikeAMapUnderRandomOperations)
{
    // The fixed seed makes a failure repeat at the same step.
    std::mt19937 rng(77031);
    Hash h;
    std::unordered_map<std::string, std::string> model;
    auto randomKey = [&] { return "k" + std::to_string(rng() % 300); };
    // Values are 0 to 23 copies of one letter, so replacements grow and shrink.
    auto randomValue = [&] { return std::string(rng() % 24, static_cast<char>('a' + rng() % 26)); };
    for (int step = 0; step < 6000; ++step) {
        const std::string key = randomKey();
        // Three cases in six set a value and two remove one; the last case clears only once in 200
        // of its draws.
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2: {
            const std::string value = randomValue();
            int slot = SLIBSzHashSetValue(&h.p, key.c_str(), value.c_str());
            ASSERT_GE(slot, 0) << step;
            ASSERT_LT(slot, h.p->nSlot);
            // The returned slot must hold the key just set, read through its offset from the block
            // start.
            ASSERT_STREQ(reinterpret_cast<const char *>(h.p) + h.p->slot[slot].szKey, key.c_str());
            model[key] = value;
            break;
        }
        case 3:
        case 4: {
            const char *removed = SzSLIBSzHashRemoveKey(h.p, key.c_str());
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
                SLIBSzHashClear(h.p);
                model.clear();
            }
            break;
        }
        const char *got = SzSLIBSzHashGetValue(h.p, key.c_str());
        auto it = model.find(key);
        ASSERT_EQ(got != nullptr, it != model.end()) << step;
        if (got) {
            ASSERT_EQ(got, it->second) << step;
        }
        ASSERT_EQ(h.p->nItem, static_cast<int>(model.size())) << step;
        // Every 500 steps the enumerated keys are compared with the model and the bookkeeping is
        // checked in full.
        if (step % 500 == 0) {
            std::vector<std::string> keys = enumKeys(h.p);
            std::sort(keys.begin(), keys.end());
            std::vector<std::string> expected;
            for (auto &[k, v] : model) expected.push_back(k);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(keys, expected) << step;
            expectSound(h.p);
        }
    }
    for (auto &[k, v] : model) EXPECT_EQ(SzSLIBSzHashGetValue(h.p, k.c_str()), v);
    // The run must have made the slots grow past the initial 31.
    EXPECT_GT(h.p->nSlot, 31);
}

}  // namespace
