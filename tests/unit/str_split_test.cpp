/*
 * Tests the string splitters and the growable string list they push into. Every splitter takes the
 * address of the caller's list pointer because a push may replace the list, so the List wrapper
 * hands out the address of its own pointer and reads items through it afterwards. The tests cover
 * empty pieces, appending to a list that already holds items, key-value pairs with trimming and
 * quotes, and the SLIB_E_PARAM error left by missing arguments.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>

namespace {

// A fresh list held by a caller-side pointer that the pushes may replace.
class List {
public:
    List() : list_(PslSLIBSzListAlloc(0)) {}
    ~List() { SLIBSzListFree(list_); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    SLIBSzList **address() { return &list_; }
    std::vector<std::string> items() const
    {
        std::vector<std::string> out;
        // Reads through list_ as it stands now, so a list replaced by a push is still the one
        // read.
        for (int i = 0; i < list_->nItem; ++i) out.emplace_back(SzSLIBSzListGet(list_, i));
        return out;
    }

private:
    SLIBSzList *list_;
};

using Items = std::vector<std::string>;

}  // namespace

TEST(StrSplit, SepNonEmptySkipsEmptyPieces)
{
    char text[] = ",,a,;b,";
    char *cursor = text;
    // Runs of delimiters before and after a piece are skipped, so ",," and ",;" yield no empty
    // pieces.
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), "a");
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), "b");
    EXPECT_EQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), nullptr);
    // When the text runs out the cursor becomes null, and further calls with a null cursor just
    // return null.
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(SzSLIBStrSepNonEmpty(&cursor, ",;"), nullptr);

    char last[] = "x,y";
    cursor = last;
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ","), "x");
    EXPECT_STREQ(SzSLIBStrSepNonEmpty(&cursor, ","), "y");
    // The last piece needs no trailing delimiter. Returning it already sets the cursor to null.
    EXPECT_EQ(cursor, nullptr);

    cursor = last;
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
    for (const Case &c : cases) {
        List tok, sep;
        EXPECT_EQ(SLIBStrTok(c.text, c.delims, tok.address()), static_cast<int>(c.tokens.size())) << c.text;
        EXPECT_EQ(tok.items(), c.tokens) << c.text;
        // Tok counts only non-empty pieces, while Sep counts n+1 fields for n delimiters. ",a,,b,"
        // has four commas and gives five fields, and even the empty text gives one empty field.
        EXPECT_EQ(SLIBStrSep(c.text, c.delims, sep.address()), static_cast<int>(c.fields.size())) << c.text;
        EXPECT_EQ(sep.items(), c.fields) << c.text;
    }
}

TEST(StrSplit, PushesAppendAndFollowTheGrowingList)
{
    List list;
    ASSERT_EQ(SLIBSzListPush(list.address(), "first"), 0);
    std::string text;
    Items expected{"first"};
    for (int i = 0; i < 300; ++i) {
        text += "item" + std::to_string(i) + ",";
        expected.push_back("item" + std::to_string(i));
    }
    // The list already holds "first", and Tok appends its 300 items after it. Sep then adds 301
    // more, the trailing comma giving one extra empty field, so the total is 1 + 300 + 301 = 602.
    EXPECT_EQ(SLIBStrTok(text.c_str(), ",", list.address()), 300);
    EXPECT_EQ(list.items(), expected);
    EXPECT_EQ(SLIBStrSep(text.c_str(), ",", list.address()), 301);
    EXPECT_EQ((*list.address())->nItem, 602);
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
    for (const Case &c : cases) {
        List list;
        SLIBErrorSet(0);
        // The text is split at its first '=', and blanks and quotes are trimmed from each side. An
        // empty key fails with -1, and so does text without '=', though that still pushes its
        // trimmed text as one item.
        EXPECT_EQ(SLIBStrSepPair(c.text, list.address()), c.result) << c.text;
        EXPECT_EQ(SLIBErrorGet(), c.result ? SLIB_E_PARAM : 0) << c.text;
        EXPECT_EQ(list.items(), c.pushed) << c.text;
    }
}

TEST(StrSplit, RefuseMissingArguments)
{
    List list;
    SLIBSzList *none = nullptr;
    const auto check = [](int result) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        SLIBErrorSet(0);
    };
    for (auto fn : {SLIBStrTok, SLIBStrSep}) {
        check(fn(nullptr, ",", list.address()));
        check(fn("a,b", nullptr, list.address()));
        // Both a null address and an address holding a null list are refused.
        check(fn("a,b", ",", nullptr));
        check(fn("a,b", ",", &none));
    }
    check(SLIBStrSepPair(nullptr, list.address()));
    check(SLIBStrSepPair("k=v", nullptr));
    check(SLIBStrSepPair("k=v", &none));
    // None of the refused calls pushed anything.
    EXPECT_TRUE(list.items().empty());
}
