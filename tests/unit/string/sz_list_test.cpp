/*
 * Unit tests for a string list held in one self-contained block. The block has a 24-byte header, a
 * table of 4-byte offsets after it, and string bytes packed down from the end, with a shared zero
 * byte at cbAlloc-1 that holes point to. The helpers fill, items and expectSound build lists, read
 * them back and check the header accounting. The tests cover allocation and clearing, holes, the
 * two sorted modes and their searches, growth, in-place and copied replacement, removal, argument
 * errors, the union of two lists, a randomized comparison against std::vector, and a growable raw
 * buffer. Out-of-memory cases run in a child process under an address-space cap and report a step
 * number as the exit status.
 */
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/sz_list.h>

#include "test_support.h"
#include "tight_memory.h"

using namespace zolt::test;

namespace {

// Marks a hole in the item lists passed to fill.
constexpr const char *kHole = nullptr;

// Fills a list: each nullptr entry leaves a hole before the next string.
void fill(zolt::SzListOwner &l, std::initializer_list<const char *> items)
{
    // Counts the holes seen since the last string; it is reset after each insert, so each run of
    // nullptrs only pushes the next string further out.
    int holes = 0;
    for (const char *s : items) {
        if (!s) {
            ++holes;
            continue;
        }
        // Inserting at nItem + holes leaves that many empty slots before the string: {"a", kHole,
        // kHole, "b"} inserts "b" at 1 + 2 = 3, so slots 1 and 2 are holes.
        ASSERT_GE(SLIBSzListInsert(l.addr(), l->nItem + holes, s), 0) << s;
        holes = 0;
    }
}

// Reads every slot in index order; a hole reads as "" just like a stored "", so only expectSound
// or a comparison of ppszItem with pszEmpty can tell them apart.
std::vector<std::string> items(const SLIBSzList *l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l->nItem; ++i) out.emplace_back(SzSLIBSzListGet(l, i));
    return out;
}

using Strings = std::vector<std::string>;

// The accounting and the placement of every string inside the block.
void expectSound(const SLIBSzList *l)
{
    // The header fields and ppszItem hold byte offsets from the start of the block, so base turns
    // them into addresses.
    const char *base = reinterpret_cast<const char *>(l);
    // The empty byte is the last byte of the block (511 for a 512-byte block) and must stay zero
    // for holes to read as "".
    EXPECT_EQ(l->pszEmpty, static_cast<uint32_t>(l->cbAlloc - 1));
    EXPECT_EQ(base[l->pszEmpty], '\0');
    // cbFree is the gap between the end of the offset table at 24 + 4*nItem and pszTop, the lowest
    // string byte. With two 4-byte strings in 512 bytes, pszTop is 504 and 504 - 24 - 8 = 472. The
    // sum is done in 64 bits so that a negative gap shows as a negative number.
    EXPECT_EQ(static_cast<int64_t>(l->cbFree), static_cast<int64_t>(l->pszTop) - 24 - 4 * int64_t{l->nItem});
    EXPECT_GE(l->cbFree, 0);
    // Each offset must lie in the string area [pszTop, cbAlloc). strnlen is bounded by the bytes
    // left, so an unterminated string fails the check instead of reading past the block.
    for (int i = 0; i < l->nItem; ++i) {
        uint32_t off = l->ppszItem[i];
        ASSERT_GE(off, l->pszTop) << i;
        ASSERT_LT(off, static_cast<uint32_t>(l->cbAlloc)) << i;
        EXPECT_LT(strnlen(base + off, l->cbAlloc - off), static_cast<size_t>(l->cbAlloc) - off) << i;
    }
}

TEST(SzList, AllocClearAndFreeFigures)
{
    // Every accounting figure in these tests assumes this 24-byte header.
    static_assert(sizeof(SLIBSzList) == 24);
    struct Case {
        int cbSize;
        int cbAlloc;
    } cases[] = {{0, 512}, {-7, 512}, {511, 512}, {1000, 1000}};
    // cbSize is only a request: 0, -7 and 511 all give 512 bytes, while 1000 is taken as is. Every
    // fresh list has cbFree = cbAlloc - 24 and pszTop at the block end.
    for (const Case &c : cases) {
        zolt::SzListOwner l(PslSLIBSzListAlloc(c.cbSize));
        ASSERT_NE(l.get(), nullptr);
        EXPECT_EQ(l->cbAlloc, c.cbAlloc);
        EXPECT_EQ(l->cbFree, c.cbAlloc - 24);
        EXPECT_EQ(l->nItem, 0);
        EXPECT_EQ(l->sortMode, 0);
        EXPECT_EQ(l->pszTop, static_cast<uint32_t>(c.cbAlloc));
        expectSound(l.get());
    }
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fill(l, {"one", "two"});
    // Each item costs its string with terminator plus a 4-byte slot, so "one" and "two" take 8
    // bytes each and leave 472.
    EXPECT_EQ(l->cbFree, 488 - (4 + 4) - (4 + 4));
    // Clear resets the count and pszTop, so all 488 bytes are free again in the same block.
    SLIBSzListClear(l.get());
    EXPECT_EQ(l->nItem, 0);
    EXPECT_EQ(l->cbFree, 488);
    EXPECT_EQ(l->pszTop, 512u);
    // Both calls accept a null list.
    SLIBSzListFree(nullptr);
    SLIBSzListClear(nullptr);
}

TEST(SzList, PushUnshiftInsertAndHoles)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    // Push and Unshift return the index where the string landed.
    EXPECT_EQ(SLIBSzListPush(l.addr(), "b"), 0);
    EXPECT_EQ(SLIBSzListPush(l.addr(), "c"), 1);
    EXPECT_EQ(SLIBSzListUnshift(l.addr(), "a"), 0);
    EXPECT_EQ(SLIBSzListInsert(l.addr(), 2, "bb"), 2);
    EXPECT_EQ(items(l.get()), (Strings{"a", "b", "bb", "c"}));
    // Three one-letter strings cost 2 + 4 bytes each and "bb" costs 3 + 4, giving 488 - 18 - 7 =
    // 463.
    EXPECT_EQ(l->cbFree, 488 - 3 * (2 + 4) - (3 + 4));

    // Past the end: the slots between become holes that read as "" and are never found.
    zolt::SzListOwner h(PslSLIBSzListAlloc(0));
    // Inserting at 3 into an empty list creates slots 0 to 3 and returns 3.
    EXPECT_EQ(SLIBSzListInsert(h.addr(), 3, "x"), 3);
    EXPECT_EQ(h->nItem, 4);
    // Four slots take 16 bytes, but only "x" (2 bytes) is stored; the holes share the empty byte
    // and cost only their slots.
    EXPECT_EQ(h->cbFree, 488 - 2 - 4 * 4);
    EXPECT_EQ(items(h.get()), (Strings{"", "", "", "x"}));
    // Neither search matches a hole, even though a hole reads as "".
    EXPECT_EQ(SLIBSzListFind(h.get(), ""), -1);
    EXPECT_EQ(SLIBSzListCaseFind(h.get(), ""), -1);
    EXPECT_EQ(SLIBSzListFind(h.get(), "x"), 3);
    // Compact returns 0, drops the three holes and gives back their 12 slot bytes.
    EXPECT_EQ(SLIBSzListCompact(h.get()), 0);
    EXPECT_EQ(items(h.get()), (Strings{"x"}));
    EXPECT_EQ(h->cbFree, 488 - 2 - 4);
    expectSound(h.get());

    // An empty string stored first is a real item, not a hole.
    zolt::SzListOwner e(PslSLIBSzListAlloc(0));
    fill(e, {"", kHole, "y"});
    // Index 0 holds a stored "", so Find returns it, whereas a hole would be skipped.
    EXPECT_EQ(SLIBSzListFind(e.get(), ""), 0);
    (void)SLIBSzListCompact(e.get());
    EXPECT_EQ(items(e.get()), (Strings{"", "y"}));
    expectSound(e.get());
}

TEST(SzList, SortedModesKeepOrderAndRefuseTheOtherSearch)
{
    struct Case {
        int mode;
        Strings order;
        const char *refusedBy;  // "find" or "casefind"
    } cases[] = {
        {SLIB_SZLIST_SORT_BYTES, {"B", "a", "b", "c"}, "casefind"},
        {SLIB_SZLIST_SORT_NOCASE, {"a", "b", "B", "c"}, "find"},
    };
    for (const Case &c : cases) {
        zolt::SzListOwner l(PslSLIBSzListAlloc(0));
        // The mode is set while the list is empty, so every push lands at its sort position. In
        // byte order "B" sorts before the lowercase strings; in the case-insensitive order the
        // later "b" goes in front of the equal "B".
        ASSERT_EQ(SLIBSzListSort(l.get(), c.mode), 0);
        for (const char *s : {"B", "a", "c", "b"}) ASSERT_GE(SLIBSzListPush(l.addr(), s), 0);
        // Unshift and an explicit index go to the sort position as well.
        EXPECT_EQ(items(l.get()), c.order) << c.mode;
        (void)SLIBSzListUnshift(l.addr(), "d");
        // Unshift also obeys the sort order: "d" sorts last in both modes.
        EXPECT_EQ(items(l.get()).back(), "d");
        (void)SzSLIBSzListPop(l.get());
        // Each sorted mode answers only its own search. CaseFind matches "C" to the stored "c" at
        // index 3.
        int found = c.mode == SLIB_SZLIST_SORT_BYTES ? SLIBSzListFind(l.get(), "c") : SLIBSzListCaseFind(l.get(), "C");
        EXPECT_EQ(found, 3);
        SLIBErrorSet(0);
        // The other search returns -1 and sets SLIB_E_PARAM even though "c" is present.
        int refused = std::string(c.refusedBy) == "find" ? SLIBSzListFind(l.get(), "c") : SLIBSzListCaseFind(l.get(), "c");
        EXPECT_EQ(refused, -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        // Absent: -1 without a code.
        SLIBErrorSet(0);
        int absent = c.mode == SLIB_SZLIST_SORT_BYTES ? SLIBSzListFind(l.get(), "zz") : SLIBSzListCaseFind(l.get(), "zz");
        EXPECT_EQ(absent, -1);
        // A miss leaves the error code alone, so -1 with code 0 means absent and -1 with
        // SLIB_E_PARAM means refused.
        EXPECT_EQ(SLIBErrorGet(), 0);
    }

    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fill(l, {"b", "a", "c"});
    (void)SLIBSzListSort(l.get(), SLIB_SZLIST_SORT_BYTES);
    // Sorting after filling reorders the existing items to a, b, c.
    EXPECT_EQ(SLIBSzListFind(l.get(), "c"), 2);
    // In the case-insensitive order an equal item's new copy goes in front of it.
    zolt::SzListOwner n(PslSLIBSzListAlloc(0));
    (void)SLIBSzListSort(n.get(), SLIB_SZLIST_SORT_NOCASE);
    (void)SLIBSzListPush(n.addr(), "Admin");
    // Push returns 0 because "ADMIN" compares equal to "Admin" and is placed before it.
    EXPECT_EQ(SLIBSzListPush(n.addr(), "ADMIN"), 0);
    EXPECT_EQ(items(n.get()), (Strings{"ADMIN", "Admin"}));
    // An unsorted list searches linearly either way.
    zolt::SzListOwner u(PslSLIBSzListAlloc(0));
    fill(u, {"x", kHole, "Admin"});
    // On an unsorted list both searches are allowed and scan every slot, skipping the hole; only
    // CaseFind matches the differently cased text.
    EXPECT_EQ(SLIBSzListCaseFind(u.get(), "aDMIN"), 2);
    EXPECT_EQ(SLIBSzListFind(u.get(), "aDMIN"), -1);
}

TEST(SzList, SortCompactsAndFollowsTheNewMode)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fill(l, {"b", kHole, "C", "a"});
    EXPECT_EQ(SLIBSzListSort(l.get(), SLIB_SZLIST_SORT_BYTES), 0);
    // Sorting also compacts, so the hole is gone; byte order puts uppercase "C" ahead of "a" and
    // "b".
    EXPECT_EQ(items(l.get()), (Strings{"C", "a", "b"}));
    EXPECT_EQ(l->sortMode, SLIB_SZLIST_SORT_BYTES);
    // Changing between the two sorted modes reorders, so the searches of the new mode work.
    EXPECT_EQ(SLIBSzListSort(l.get(), SLIB_SZLIST_SORT_NOCASE), 0);
    EXPECT_EQ(items(l.get()), (Strings{"a", "b", "C"}));
    // Under the new mode, "c" finds the stored "C" at index 2.
    EXPECT_EQ(SLIBSzListCaseFind(l.get(), "c"), 2);
    // Back to unsorted keeps the order.
    EXPECT_EQ(SLIBSzListSort(l.get(), SLIB_SZLIST_UNSORTED), 0);
    EXPECT_EQ(items(l.get()), (Strings{"a", "b", "C"}));
    // Once the list is unsorted again, Push appends at the end instead of at "A"'s sort position.
    EXPECT_EQ(SLIBSzListPush(l.addr(), "A"), 3);

    // Unknown modes, including a negative value and values with extra bits, fail with SLIB_E_PARAM
    // and leave sortMode unchanged.
    for (int bad : {2, 0x11, -1, 0x1000}) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBSzListSort(l.get(), bad), -1) << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    EXPECT_EQ(l->sortMode, SLIB_SZLIST_UNSORTED);
}

TEST(SzList, PushingPastTheEndDoublesAndKeepsEveryString)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    std::vector<int> sizes;
    Strings expected;
    // Each "stringNNNN" costs 11 bytes plus a 4-byte slot, 15 in all. 500 of them need 7500 + 24 =
    // 7524 bytes, so the block doubles from 512 up to 8192 and no further. sizes records each
    // distinct cbAlloc seen.
    for (int i = 0; i < 500; ++i) {
        char s[16];
        std::snprintf(s, sizeof s, "string%04d", i);  // 10 bytes
        ASSERT_EQ(SLIBSzListPush(l.addr(), s), i);
        expected.emplace_back(s);
        if (sizes.empty() || sizes.back() != l->cbAlloc) sizes.push_back(l->cbAlloc);
    }
    EXPECT_EQ(sizes, (std::vector<int>{512, 1024, 2048, 4096, 8192}));
    EXPECT_EQ(items(l.get()), expected);
    // 8192 - 24 - 7500 leaves 668 free, so each string is counted exactly once after all the
    // growth steps.
    EXPECT_EQ(l->cbFree, 8192 - 24 - 500 * (11 + 4));
    expectSound(l.get());
}

TEST(SzList, ExpandCompactsKeepsHolesAndFreesTheOld)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    // The slots are 0 "keep", 1 "gone", 2 hole, 3 "", 4 "last".
    fill(l, {"keep", "gone", kHole, "", "last"});
    (void)SLIBSzListSet(l.addr(), 0, "k");  // in place: the old bytes stay until expansion
    (void)SzSLIBSzListRemove(l.get(), 1);
    // Expand doubles the block and copies only the live strings.
    SLIBSzList *bigger = PslSLIBSzListExpand(l.get());
    ASSERT_NE(bigger, nullptr);
    *l.addr() = bigger;  // the expansion freed the old block
    EXPECT_EQ(l->cbAlloc, 1024);
    EXPECT_EQ(items(l.get()), (Strings{"k", "", "", "last"}));
    EXPECT_EQ(l->ppszItem[1], l->pszEmpty);  // the hole is still a hole
    EXPECT_NE(l->ppszItem[2], l->pszEmpty);  // the stored "" is not
    // Only "k" (2 bytes), "" (1) and "last" (5) are copied; the rest of "keep" and all of "gone"
    // are left behind, so 1024 - 24 - 16 - 8 = 976 bytes remain free.
    EXPECT_EQ(l->cbFree, 1024 - 24 - 4 * 4 - (2 + 1 + 5));
    expectSound(l.get());
    SLIBErrorSet(0);
    // A null list gives a null result and SLIB_E_PARAM.
    EXPECT_EQ(PslSLIBSzListExpand(nullptr), nullptr);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(SzList, SetReplacesInPlaceOrByANewCopy)
{
    struct Case {
        const char *replacement;
        bool inPlace;
    } cases[] = {{"abc", true}, {"a", true}, {"", true}, {"abcd", false}};
    // A replacement no longer than the current "abc" overwrites it in place; "abcd" needs a new
    // copy below pszTop.
    for (const Case &c : cases) {
        zolt::SzListOwner l(PslSLIBSzListAlloc(0));
        fill(l, {"x", "abc", "y"});
        const uint32_t top = l->pszTop;
        const uint32_t slot = l->ppszItem[1];
        EXPECT_EQ(SLIBSzListSet(l.addr(), 1, c.replacement), 1);
        EXPECT_EQ(items(l.get()), (Strings{"x", c.replacement, "y"}));
        EXPECT_EQ(l->ppszItem[1] == slot, c.inPlace) << c.replacement;
        // A new copy lowers pszTop by its length plus terminator, 5 bytes for "abcd". In place,
        // pszTop stays put and a shorter string's leftover bytes are not reclaimed.
        EXPECT_EQ(l->pszTop, c.inPlace ? top : top - std::strlen(c.replacement) - 1);
        expectSound(l.get());
    }

    // Setting a hole never writes over the shared empty byte: the other holes stay empty,
    // and the slot becomes a real item even for "".
    zolt::SzListOwner h(PslSLIBSzListAlloc(0));
    fill(h, {kHole, kHole, "z"});
    EXPECT_EQ(SLIBSzListSet(h.addr(), 0, "filled"), 0);
    EXPECT_EQ(SLIBSzListSet(h.addr(), 1, ""), 1);
    EXPECT_EQ(items(h.get()), (Strings{"filled", "", "z"}));
    // Slot 1 now holds a stored "", so Find reaches it and Compact keeps all three items.
    EXPECT_EQ(SLIBSzListFind(h.get(), ""), 1);
    (void)SLIBSzListCompact(h.get());
    EXPECT_EQ(h->nItem, 3);
    expectSound(h.get());

    // A sorted list is re-sorted and the new position returned.
    zolt::SzListOwner s(PslSLIBSzListAlloc(0));
    (void)SLIBSzListSort(s.get(), SLIB_SZLIST_SORT_BYTES);
    for (const char *x : {"b", "d", "f"}) (void)SLIBSzListPush(s.addr(), x);
    // "e" replaces "b" and moves between "d" and "f"; Set returns the new index, 1.
    EXPECT_EQ(SLIBSzListSet(s.addr(), 0, "e"), 1);
    EXPECT_EQ(items(s.get()), (Strings{"d", "e", "f"}));
    (void)SLIBSzListSort(s.get(), 0);
    (void)SLIBSzListSort(s.get(), SLIB_SZLIST_SORT_NOCASE);
    // Under the case-insensitive order "A" sorts before "d", so replacing "f" at index 2 moves it
    // to 0.
    EXPECT_EQ(SLIBSzListSet(s.addr(), 2, "A"), 0);
    EXPECT_EQ(items(s.get()), (Strings{"A", "d", "e"}));
}

// Pushes strings until exactly `leave` bytes are free, without growing the list.
void fillUpTo(zolt::SzListOwner &l, int leave)
{
    // The loop stops at most 40 bytes above the target, since each push costs 14. The last string
    // has cbFree - leave - 5 characters and costs that plus 1 terminator byte and 4 slot bytes,
    // landing exactly on leave. For example, with 38 free and leave 8, a 25-character string costs
    // 30.
    const int cbAlloc = l->cbAlloc;
    while (l->cbFree > leave + 40) (void)SLIBSzListPush(l.addr(), "123456789");
    (void)SLIBSzListPush(l.addr(), std::string(static_cast<size_t>(l->cbFree - leave - 5), 'f').c_str());
    // The helper must not have triggered growth, so the caller starts from a full block of known
    // size.
    ASSERT_EQ(l->cbAlloc, cbAlloc);
    ASSERT_EQ(l->cbFree, leave);
}

TEST(SzList, SetOnANearlyFullListExpands)
{
    const char *longer = "a string that does not fit";
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fillUpTo(l, 8);
    // The 26-character string needs 27 bytes and only 8 are free, so Set grows the block to 1024
    // before storing it.
    EXPECT_EQ(SLIBSzListSet(l.addr(), 0, longer), 0);
    EXPECT_EQ(l->cbAlloc, 1024);
    EXPECT_STREQ(SzSLIBSzListGet(l.get(), 0), longer);
    EXPECT_STREQ(SzSLIBSzListGet(l.get(), 1), "123456789");
    // A string taken from the list itself survives the move.
    fillUpTo(l, 8);
    // The source is item 0's own bytes, inside the block that the growth to 2048 replaces; both
    // items reading the full text shows the string was taken from the old block in time.
    EXPECT_EQ(SLIBSzListSet(l.addr(), 1, SzSLIBSzListGet(l.get(), 0)), 1);
    EXPECT_EQ(l->cbAlloc, 2048);
    EXPECT_STREQ(SzSLIBSzListGet(l.get(), 0), longer);
    EXPECT_STREQ(SzSLIBSzListGet(l.get(), 1), longer);
    expectSound(l.get());
}

TEST(SzList, RemoveShiftPop)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fill(l, {"a", "b", "c", "d"});
    const int freeBefore = l->cbFree;
    // Remove returns the removed string, which is still readable because its bytes stay in the
    // block; only the 4-byte slot is given back.
    EXPECT_STREQ(SzSLIBSzListRemove(l.get(), 1), "b");
    EXPECT_EQ(l->cbFree, freeBefore + 4);
    EXPECT_STREQ(SzSLIBSzListShift(l.get()), "a");
    EXPECT_STREQ(SzSLIBSzListPop(l.get()), "d");
    EXPECT_EQ(items(l.get()), (Strings{"c"}));
    EXPECT_STREQ(SzSLIBSzListPop(l.get()), "c");
    // On the empty list, and on a null list, each removal returns null and sets SLIB_E_PARAM;
    // Remove is given -1 as its index.
    for (auto remove : {+[](SLIBSzList *x) { return SzSLIBSzListPop(x); },
                        +[](SLIBSzList *x) { return SzSLIBSzListShift(x); },
                        +[](SLIBSzList *x) { return SzSLIBSzListRemove(x, -1); }}) {
        SLIBErrorSet(0);
        EXPECT_EQ(remove(l.get()), nullptr);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        SLIBErrorSet(0);
        EXPECT_EQ(remove(nullptr), nullptr);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    // All four 2-byte strings still occupy the block although every slot is free: 488 - 8 = 480.
    EXPECT_EQ(l->cbFree, 488 - 4 * 2);  // the string bytes stay until expansion
}

TEST(SzList, BadArgumentsFailWithoutTouchingTheList)
{
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    fill(l, {"a", "b"});
    // A list pointer holding null, for the calls that take a list's address.
    SLIBSzList *none = nullptr;
    // Sizes no 32-bit block can hold fail like any growth failure (0x0200).
    struct Case {
        const char *what;
        std::function<int()> call;
        int code;
    } cases[] = {
        {"insert null list address", [&] { return SLIBSzListInsert(nullptr, 0, "x"); }, SLIB_E_PARAM},
        {"insert null list", [&] { return SLIBSzListInsert(&none, 0, "x"); }, SLIB_E_PARAM},
        {"insert null string", [&] { return SLIBSzListInsert(l.addr(), 0, nullptr); }, SLIB_E_PARAM},
        {"insert negative index", [&] { return SLIBSzListInsert(l.addr(), -1, "x"); }, SLIB_E_PARAM},
        {"insert at INT_MAX", [&] { return SLIBSzListInsert(l.addr(), INT_MAX, "x"); }, SLIB_E_NOMEM},
        {"insert beyond any block", [&] { return SLIBSzListInsert(l.addr(), INT_MAX / 4 - 2, "x"); }, SLIB_E_NOMEM},
        {"push null list", [&] { return SLIBSzListPush(&none, "x"); }, SLIB_E_PARAM},
        {"push null address", [&] { return SLIBSzListPush(nullptr, "x"); }, SLIB_E_PARAM},
        {"unshift null string", [&] { return SLIBSzListUnshift(l.addr(), nullptr); }, SLIB_E_PARAM},
        {"set index past the end", [&] { return SLIBSzListSet(l.addr(), 2, "x"); }, SLIB_E_PARAM},
        {"set negative index", [&] { return SLIBSzListSet(l.addr(), -1, "x"); }, SLIB_E_PARAM},
        {"set null string", [&] { return SLIBSzListSet(l.addr(), 0, nullptr); }, SLIB_E_PARAM},
        {"set null list", [&] { return SLIBSzListSet(&none, 0, "x"); }, SLIB_E_PARAM},
        {"find null list", [&] { return SLIBSzListFind(nullptr, "x"); }, SLIB_E_PARAM},
        {"find null string", [&] { return SLIBSzListFind(l.get(), nullptr); }, SLIB_E_PARAM},
        {"casefind null string", [&] { return SLIBSzListCaseFind(l.get(), nullptr); }, SLIB_E_PARAM},
        {"sort null list", [&] { return SLIBSzListSort(nullptr, 1); }, SLIB_E_PARAM},
        {"compact null list", [&] { return SLIBSzListCompact(nullptr); }, SLIB_E_PARAM},
    };
    // Each call returns -1 with the listed code. Indices too large for any block report
    // SLIB_E_NOMEM: INT_MAX / 4 - 2 needs 536870910 slots, 2147483640 bytes, which with the
    // 24-byte header already exceeds INT_MAX. Set only accepts an existing index, unlike Insert.
    for (const Case &c : cases) {
        SLIBErrorSet(0);
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(SLIBErrorGet(), c.code) << c.what;
    }
    SLIBErrorSet(0);
    EXPECT_EQ(SzSLIBSzListGet(l.get(), 2), nullptr);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SzSLIBSzListGet(nullptr, 0), nullptr);
    // The failed calls left the items, the block size and the free space (488 - 2 * 6) unchanged.
    EXPECT_EQ(items(l.get()), (Strings{"a", "b"}));
    EXPECT_EQ(l->cbAlloc, 512);
    EXPECT_EQ(l->cbFree, 488 - 12);
}

TEST(SzList, FailedGrowthLeavesTheListAsItWas)
{
    ZOLT_SKIP_WITHOUT_MEMORY_CAP();
    int status = withTightMemory([] {
        // The 40 MiB list is made inside the capped child, so it uses most of the default 64 MiB
        // headroom; return code 1 means that allocation itself failed.
        zolt::SzListOwner l(PslSLIBSzListAlloc(40 << 20));
        if (!l.get()) return 1;
        fill(l, {"a", kHole, "b"});
        SLIBSzList *before = l.get();
        // A copy of the header, for a byte-for-byte comparison after the failed insert.
        const SLIBSzList header = *l.get();
        // 20 million new slots need 80 MB: the doubled block cannot be had.
        if (SLIBSzListInsert(l.addr(), 20'000'000, "x") != -1 || SLIBErrorGet() != SLIB_E_NOMEM) return 2;
        // The failed insert must leave the same block with an identical header.
        if (l.get() != before || std::memcmp(&header, l.get(), sizeof header) != 0) return 3;
        // Expand also fails, because doubling the 40 MiB block needs 80 MiB.
        if (PslSLIBSzListExpand(l.get()) != nullptr || SLIBErrorGet() != SLIB_E_NOMEM) return 4;
        if (items(l.get()) != Strings{"a", "", "b"}) return 5;
        // The list still works after the failures: "c" lands at 3, after "a", the hole and "b".
        return SLIBSzListPush(l.addr(), "c") == 3 ? 0 : 6;
    });
    // 0 means every step passed; other values name the first failing step, and 99 means the cap
    // could not be set.
    EXPECT_EQ(status, 0);
}

// The union's result for each pairing of sort modes, in place and as a new list. The
// unsorted lists have holes, which never take part.
TEST(SzList, OrForEverySortednessInPlaceAndNew)
{
    struct Case {
        int dstMode, srcMode, flags;
        Strings expected;
        int resultMode;
    } cases[] = {
        // both unsorted: in place a repeated src item is added once
        {0, 0, 0, {"d", "b", "a", "c", "e"}, 0},
        {0, 0, SLIB_SZLIST_OR_NEW, {"d", "b", "a", "c", "e", "c"}, 0},
        // both sorted: a merge where an item in both occurs once
        {1, 1, 0, {"a", "b", "c", "c", "d", "e"}, 1},
        {1, 1, SLIB_SZLIST_OR_NEW, {"a", "b", "c", "c", "d", "e"}, 1},
        // dst sorted, src unsorted
        {1, 0, 0, {"a", "b", "c", "d", "e"}, 1},
        {1, 0, SLIB_SZLIST_OR_NEW, {"a", "b", "d", "c", "e"}, 0},
        // dst unsorted, src sorted: dst items not in src, then all of src (or the reverse)
        {0, 1, 0, {"d", "b", "a", "c", "c", "e"}, 0},
        {0, 1, SLIB_SZLIST_OR_NEW, {"a", "c", "c", "e", "d", "b"}, 0},
    };
    // Sorted lists get no holes. src must never change. With SLIB_SZLIST_OR_NEW, dst stays as it
    // was and the result is a separate list the test frees; otherwise the result is dst itself.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dst " << c.dstMode << " src " << c.srcMode << " flags " << c.flags);
        zolt::SzListOwner dst(PslSLIBSzListAlloc(0));
        zolt::SzListOwner src(PslSLIBSzListAlloc(0));
        if (c.dstMode) {
            (void)SLIBSzListSort(dst.get(), c.dstMode);
            fill(dst, {"d", "b", "a"});
        } else {
            fill(dst, {"d", "b", kHole, "a"});
        }
        if (c.srcMode) {
            (void)SLIBSzListSort(src.get(), c.srcMode);
            fill(src, {"c", "a", "e", "c"});
        } else {
            fill(src, {"c", "a", kHole, "e", "c"});
        }
        const Strings dstBefore = items(dst.get());
        const Strings srcBefore = items(src.get());
        // dst is passed by address so that an in-place union can install a grown block.
        SLIBSzList *res = PslSLIBSzListOr(dst.addr(), src.get(), c.flags);
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(items(res), c.expected);
        EXPECT_EQ(res->sortMode, c.resultMode);
        expectSound(res);
        EXPECT_EQ(items(src.get()), srcBefore);
        if (c.flags & SLIB_SZLIST_OR_NEW) {
            EXPECT_NE(res, dst.get());
            EXPECT_EQ(items(dst.get()), dstBefore);
            SLIBSzListFree(res);
        } else {
            EXPECT_EQ(res, dst.get());
        }
    }
}

TEST(SzList, OrCaseInsensitiveGrowingAndRefused)
{
    zolt::SzListOwner dst(PslSLIBSzListAlloc(0));
    zolt::SzListOwner src(PslSLIBSzListAlloc(0));
    (void)SLIBSzListSort(dst.get(), SLIB_SZLIST_SORT_NOCASE);
    (void)SLIBSzListSort(src.get(), SLIB_SZLIST_SORT_NOCASE);
    fill(dst, {"B", "a"});
    fill(src, {"b", "C"});
    // "b" equals "B" case-insensitively and is not added, so dst keeps its own spelling; "C" lands
    // in order.
    ASSERT_NE(PslSLIBSzListOr(dst.addr(), src.get(), 0), nullptr);
    EXPECT_EQ(items(dst.get()), (Strings{"a", "B", "C"}));

    // In place the caller's pointer follows the grown list.
    zolt::SzListOwner big(PslSLIBSzListAlloc(0));
    for (int i = 0; i < 100; ++i) (void)SLIBSzListPush(big.addr(), ("entry" + std::to_string(i)).c_str());
    zolt::SzListOwner small(PslSLIBSzListAlloc(0));
    fill(small, {"entry5", "other"});
    SLIBSzList *res = PslSLIBSzListOr(small.addr(), big.get(), 0);
    EXPECT_EQ(res, small.get());
    // "entry5" is already present, so there are 2 + 99 = 101 items. The new ones follow in src
    // order, which puts "entry99" last at index 100.
    EXPECT_EQ(small->nItem, 101);
    EXPECT_EQ(SLIBSzListFind(small.get(), "entry99"), 100);
    expectSound(small.get());

    // A list with itself.
    ASSERT_EQ(PslSLIBSzListOr(small.addr(), small.get(), 0), small.get());
    // Uniting a list with itself adds nothing.
    EXPECT_EQ(small->nItem, 101);

    zolt::SzListOwner bytes(PslSLIBSzListAlloc(0));
    (void)SLIBSzListSort(bytes.get(), SLIB_SZLIST_SORT_BYTES);
    SLIBSzList *none = nullptr;
    struct Case {
        const char *what;
        SLIBSzList **dst;
        SLIBSzList *src;
        int flags;
    } refused[] = {
        {"modes differ", dst.addr(), bytes.get(), 0},
        {"modes differ, new", bytes.addr(), dst.get(), SLIB_SZLIST_OR_NEW},
        {"null dst address", nullptr, src.get(), 0},
        {"null dst", &none, src.get(), 0},
        {"null src", dst.addr(), nullptr, 0},
        {"unknown flag", dst.addr(), src.get(), 0x2},
    };
    // Each refused union returns null with SLIB_E_PARAM, including sorted lists in different modes
    // and an unknown flag bit.
    for (const Case &c : refused) {
        SLIBErrorSet(0);
        EXPECT_EQ(PslSLIBSzListOr(c.dst, c.src, c.flags), nullptr) << c.what;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << c.what;
    }
    // The refused calls left dst untouched.
    EXPECT_EQ(items(dst.get()), (Strings{"a", "B", "C"}));
}

// Random operations on an unsorted list against a vector (holes as nullopt), and on a list
// sorted by bytes against a sorted vector.
TEST(SzList, BehavesLikeAVectorUnderRandomOperations)
{
    // A fixed seed, so a failing step reproduces.
    std::mt19937 rng(20240611);
    auto randomString = [&] {
        // A small pool with an optional numeric suffix keeps repeats and "" frequent, so duplicate
        // finds and empty items get exercised.
        static const char *pool[] = {"", "a", "b", "ab", "hello", "config", "x y z", "a longer string value"};
        std::string s = pool[rng() % 8];
        if (rng() % 3 == 0) s += std::to_string(rng() % 50);
        return s;
    };
    zolt::SzListOwner l(PslSLIBSzListAlloc(0));
    std::vector<std::optional<std::string>> model;
    auto expectSame = [&](int step) {
        ASSERT_EQ(l->nItem, static_cast<int>(model.size())) << step;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_STREQ(SzSLIBSzListGet(l.get(), static_cast<int>(i)), model[i].value_or("").c_str()) << step;
            // A slot is a hole in the model exactly when it points to pszEmpty; this separates
            // holes from stored "" strings, which read the same.
            ASSERT_EQ(l->ppszItem[i] == l->pszEmpty, !model[i].has_value()) << step;
        }
        expectSound(l.get());
    };
    for (int step = 0; step < 4000; ++step) {
        const int n = static_cast<int>(model.size());
        const std::string s = randomString();
        switch (rng() % 9) {
        case 0:
        case 1: {
            // The index goes up to 3 past the end, so some inserts open holes; the model pads
            // those with nullopt.
            int at = static_cast<int>(rng() % (n + 4));
            ASSERT_EQ(SLIBSzListInsert(l.addr(), at, s.c_str()), at);
            if (at < n) {
                model.insert(model.begin() + at, s);
            } else {
                model.resize(at);
                model.push_back(s);
            }
            break;
        }
        case 2:
            ASSERT_EQ(SLIBSzListPush(l.addr(), s.c_str()), n);
            model.push_back(s);
            break;
        case 3:
            ASSERT_EQ(SLIBSzListUnshift(l.addr(), s.c_str()), 0);
            model.insert(model.begin(), s);
            break;
        case 4:
            if (n == 0) break;
            {
                int at = static_cast<int>(rng() % n);
                ASSERT_EQ(SLIBSzListSet(l.addr(), at, s.c_str()), at);
                // Setting a hole makes it a real item, just as the optional now holds s.
                model[at] = s;
            }
            break;
        case 5:
            if (n == 0) break;
            {
                int at = static_cast<int>(rng() % n);
                ASSERT_STREQ(SzSLIBSzListRemove(l.get(), at), model[at].value_or("").c_str());
                model.erase(model.begin() + at);
            }
            break;
        case 6: {
            int expected = -1;
            for (int i = 0; i < n; ++i)
                if (model[i] == s) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(SLIBSzListFind(l.get(), s.c_str()), expected) << step;
            break;
        }
        case 7:
            if (rng() % 4 == 0) {
                (void)SLIBSzListCompact(l.get());
                // Compact keeps the real items in their relative order.
                std::erase(model, std::nullopt);
            } else if (rng() % 40 == 0) {
                SLIBSzListClear(l.get());
                model.clear();
            }
            break;
        case 8:
            if (n && rng() % 2) {
                ASSERT_STREQ(SzSLIBSzListPop(l.get()), model.back().value_or("").c_str());
                model.pop_back();
            } else if (n) {
                ASSERT_STREQ(SzSLIBSzListShift(l.get()), model.front().value_or("").c_str());
                model.erase(model.begin());
            }
            break;
        }
        expectSame(step);
    }

    zolt::SzListOwner sorted(PslSLIBSzListAlloc(0));
    (void)SLIBSzListSort(sorted.get(), SLIB_SZLIST_SORT_BYTES);
    std::vector<std::string> ordered;
    for (int step = 0; step < 2000; ++step) {
        const std::string s = randomString();
        if (rng() % 4 == 0 && !ordered.empty()) {
            int at = static_cast<int>(rng() % ordered.size());
            ASSERT_EQ(SzSLIBSzListRemove(sorted.get(), at), ordered[at]);
            ordered.erase(ordered.begin() + at);
        } else if (rng() % 5 == 0 && !ordered.empty()) {
            int at = static_cast<int>(rng() % ordered.size());
            ordered[at] = s;
            std::stable_sort(ordered.begin(), ordered.end());
            // Set on a sorted list re-sorts it. Only the value at the returned index is checked,
            // since equal strings make the exact index ambiguous.
            int got = SLIBSzListSet(sorted.addr(), at, s.c_str());
            ASSERT_GE(got, 0);
            ASSERT_EQ(ordered[got], s);
        } else {
            int got = SLIBSzListPush(sorted.addr(), s.c_str());
            // lower_bound puts the new string before equal ones; again only ordered[got] is
            // compared.
            auto pos = std::lower_bound(ordered.begin(), ordered.end(), s);
            ordered.insert(pos, s);
            ASSERT_EQ(ordered[got], s);
        }
        ASSERT_EQ(items(sorted.get()), ordered) << step;
        int found = SLIBSzListFind(sorted.get(), s.c_str());
        bool present = std::binary_search(ordered.begin(), ordered.end(), s);
        // Find must agree with presence, and with duplicates any equal index is accepted.
        ASSERT_EQ(found >= 0, present);
        if (present) {
            ASSERT_EQ(ordered[found], s);
        }
    }
    expectSound(sorted.get());
}

TEST(CheckAndRealloc, GrowsOnlyWhenNeeded)
{
    void *data = nullptr;
    unsigned cb = 0;
    // Starting from null with size 0, it allocates exactly the need and zero-fills it.
    ASSERT_EQ(ZOLTCheckAndRealloc(&data, &cb, 100), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(cb, 100u);
    EXPECT_EQ(std::string(static_cast<char *>(data), 100), std::string(100, '\0'));
    std::memset(data, 'x', 100);
    void *same = data;
    // A smaller need keeps both the block and the size.
    EXPECT_EQ(ZOLTCheckAndRealloc(&data, &cb, 50), 0);
    EXPECT_EQ(data, same);
    EXPECT_EQ(cb, 100u);
    // Growing sets the size to exactly the need and keeps the old contents.
    EXPECT_EQ(ZOLTCheckAndRealloc(&data, &cb, 100000), 0);
    EXPECT_EQ(cb, 100000u);
    EXPECT_EQ(std::string(static_cast<char *>(data), 100), std::string(100, 'x'));

    unsigned zero = 0;
    struct Case {
        const char *what;
        void **pp;
        unsigned *pcb;
        unsigned need;
    } refused[] = {
        {"null size", &data, nullptr, 10},
        {"zero need", &data, &cb, 0},
        {"block without a size", &data, &zero, 10},
        {"null data address", nullptr, &cb, 10},
    };
    // Each refusal sets SLIB_E_PARAM and leaves cb alone; the block is released with std::free, so
    // it comes from the C allocator.
    for (const Case &c : refused) {
        SLIBErrorSet(0);
        EXPECT_EQ(ZOLTCheckAndRealloc(c.pp, c.pcb, c.need), -1) << c.what;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << c.what;
    }
    EXPECT_EQ(cb, 100000u);
    std::free(data);
}

TEST(CheckAndRealloc, FailureFreesTheBlockAndLogs)
{
    ZOLT_SKIP_WITHOUT_MEMORY_CAP();
    int status = withTightMemory([] {
        LogCapture log;
        void *data = nullptr;
        unsigned cb = 0;
        // Under the cap a 2147483632-byte request fails, leaves data null and logs one line naming
        // the source file, the malloc size and errno 12.
        if (ZOLTCheckAndRealloc(&data, &cb, 0x7ffffff0u) != -1 || data || SLIBErrorGet() != SLIB_E_NOMEM) return 1;
        if (log.messages().size() != 1 ||
            log.messages()[0].rfind("check_and_realloc.cpp:", 0) != 0 ||
            log.messages()[0].find(" NULL == *ppData, NULL == malloc(2147483632). errno=12/") == std::string::npos)
            return 2;
        if (ZOLTCheckAndRealloc(&data, &cb, 64) != 0) return 3;
        // A failed growth of the 64-byte block sets data to null and logs both sizes.
        if (ZOLTCheckAndRealloc(&data, &cb, 0x7ffffff0u) != -1 || data || SLIBErrorGet() != SLIB_E_NOMEM) return 4;
        if (log.messages().size() != 2 ||
            log.messages()[1].find(" NULL != *ppData, cbNeed=[2147483632] > *pcbAlloc=[64]. errno=12/") ==
                std::string::npos)
            return 5;
        // With the pointer null again, the next call allocates anew and cb follows the new need of
        // 8.
        return ZOLTCheckAndRealloc(&data, &cb, 8) == 0 && cb == 8 ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
