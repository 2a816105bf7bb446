/*
 * Checks the string splitters against fixed cases. SzSLIBStrSepNonEmpty walks a caller's writable
 * buffer through a cursor. SLIBStrTok and SLIBStrSep append the pieces of a constant text to a
 * growable list and return how many they added. Each list is held by zolt::SzListOwner, and
 * itemsOf reads it back into a vector so whole contents compare at once. SLIBStrSepPair is checked
 * for key/value splitting, and each entry point for its answer to missing arguments, which is -1
 * with SLIB_E_PARAM.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>

#include "string/sz_owner.h"

namespace {

// The strings of a list, in order.
std::vector<std::string> itemsOf(const zolt::SzListOwner &list)
{
    std::vector<std::string> out;
    // Indices run from 0 to nItem - 1, and each item is copied into a std::string so the result
    // outlives the list.
    for (int i = 0; i < list->nItem; ++i) out.emplace_back(SzSLIBSzListGet(list.get(), i));
    return out;
}

using Items = std::vector<std::string>;

}  // namespace

TEST(StrSplit, SepNonEmptySkipsEmptyPieces)
{
    // Runs of delimiters from either set collapse, so ",,a,;b," yields only "a" and "b". The text
    // is a writable array because the cursor walks through the caller's own buffer.
    char text[] = ",,a,;b,";
    char *cursor = text;
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), "a");
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), "b");
    EXPECT_EQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), nullptr);
    // Once the text is used up the cursor becomes null, and a further call with that null cursor
    // still returns null.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), nullptr);

    char last[] = "x,y";
    cursor = last;
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ","), "x");
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ","), "y");
    // A last piece with no delimiter after it is returned and ends the walk at once, leaving the
    // cursor null.
    EXPECT_EQ(cursor, nullptr);

    cursor = last;
    // A null cursor address or a null delimiter set returns null.
    EXPECT_EQ(SzSLIBStrSepNonEmpty(nullptr, ","), nullptr);
    EXPECT_EQ(SzSLIBStrSepNonEmpty(&cursor, nullptr), nullptr);
}

TEST(StrSplit, TokDropsEmptyFieldsAndSepKeepsThem)
{
    struct Case {
        const char *text, *delims;
        Items tokens, fields;
    } cases[] = {
        {",a,,b,", ",", {"a", "b"}, {"", "a", "", "b", ""}},
        {"", ",", {}, {""}},
        {"one", ",", {"one"}, {"one"}},
        {"a b;c", " ;", {"a", "b", "c"}, {"a", "b", "c"}},
        {"user:x:1000::/home", ":", {"user", "x", "1000", "/home"}, {"user", "x", "1000", "", "/home"}},
    };
    // Tok drops empty fields and Sep keeps them, so ",a,,b," gives two tokens but five fields,
    // including the empty ones at each end. The empty text gives no tokens but one empty field.
    for (const Case &c : cases) {
        // Each splitter gets its own fresh list, so each returned count equals the items that
        // splitter added.
        zolt::SzListOwner tok(PslSLIBSzListAlloc(0)), sep(PslSLIBSzListAlloc(0));
        EXPECT_EQ(SLIBStrTok(c.text, c.delims, tok.addr()), static_cast<int>(c.tokens.size())) << c.text;
        EXPECT_EQ(itemsOf(tok), c.tokens) << c.text;
        EXPECT_EQ(SLIBStrSep(c.text, c.delims, sep.addr()), static_cast<int>(c.fields.size())) << c.text;
        EXPECT_EQ(itemsOf(sep), c.fields) << c.text;
    }
}

TEST(StrSplit, PushesAppendAndFollowTheGrowingList)
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(0));
    ASSERT_EQ(SLIBSzListPush(list.addr(), "first"), 0);
    std::string text;
    Items expected{"first"};
    for (int i = 0; i < 300; ++i) {
        text += "item" + std::to_string(i) + ",";
        expected.push_back("item" + std::to_string(i));
    }
    // Tok appends after the existing "first" instead of replacing it. The 300 pieces make the list
    // grow, which is why its address is passed.
    EXPECT_EQ(SLIBStrTok(text.c_str(), ",", list.addr()), 300);
    EXPECT_EQ(itemsOf(list), expected);
    // Sep also counts the empty field after the trailing comma, giving 301, and the list then
    // holds 1 + 300 + 301 = 602 items.
    EXPECT_EQ(SLIBStrSep(text.c_str(), ",", list.addr()), 301);
    EXPECT_EQ(list->nItem, 602);
}

TEST(StrSplit, SepPairPushesTrimmedKeyAndValue)
{
    struct Case {
        const char *text;
        int result;
        Items pushed;
    } cases[] = {
        {"  key  =  \"v a l\" \n", 0, {"key", "v a l"}},
        {"k=", 0, {"k", ""}},
        {"k=a=b", 0, {"k", "a=b"}},
        {"\"k\"=v", 0, {"k", "v"}},
        {"=value", -1, {}},
        {"  \t= value", -1, {}},
        {"  just text  ", -1, {"just text"}},
        {"", -1, {}},
    };
    // SepPair trims blanks and one pair of quotes from each side of the first '='. A missing or
    // empty key returns -1 with SLIB_E_PARAM, and text without '=' still pushes its trimmed form.
    for (const Case &c : cases) {
        zolt::SzListOwner list(PslSLIBSzListAlloc(0));
        // The code is reset first so the successful cases can check that it stays 0.
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrSepPair(c.text, list.addr()), c.result) << c.text;
        EXPECT_EQ(SLIBErrorGet(), c.result ? SLIB_E_PARAM : 0) << c.text;
        EXPECT_EQ(itemsOf(list), c.pushed) << c.text;
    }
}

TEST(StrSplit, RefuseMissingArguments)
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(0));
    SLIBSzList *none = nullptr;
    const auto check = [](int result) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        SLIBErrorSet(0);
    };
    // Each null argument, including an address that holds a null list, is refused by both
    // splitters. check resets the code so each call is judged alone.
    for (auto fn : {SLIBStrTok, SLIBStrSep}) {
        check(fn(nullptr, ",", list.addr()));
        check(fn("a,b", nullptr, list.addr()));
        check(fn("a,b", ",", nullptr));
        check(fn("a,b", ",", &none));
    }
    check(SLIBStrSepPair(nullptr, list.addr()));
    check(SLIBStrSepPair("k=v", nullptr));
    check(SLIBStrSepPair("k=v", &none));
    // None of the refused calls may have added to the list.
    EXPECT_TRUE(itemsOf(list).empty());
}
