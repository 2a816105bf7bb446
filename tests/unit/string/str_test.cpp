/*
 * Tests the trimming, joining, replacing and colon-encoding string helpers, plus the memory
 * reallocator and the local date reader. Most tests run a table of cases and check the returned
 * length, the written text and the code left by SLIBErrorGet. The code is reset with
 * SLIBErrorSet(0) before a call that must set it. Join failures also log exactly one line, which
 * LogCapture collects and expectJoinLog matches. The failed-resize test needs a capped address
 * space and runs in a child process, and the time test sets TZ to fixed POSIX rules and restores
 * it at the end.
 */
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/str.h>

#include "test_support.h"
#include "tight_memory.h"

using namespace zolt::test;

namespace {

// The one message logged, which must be "str_join.cpp:<line> <text>".
void expectJoinLog(const LogCapture &log, const std::string &text)
{
    // ASSERT leaves the helper at once when the count is wrong, so the indexing below never runs
    // on an empty vector.
    ASSERT_EQ(log.messages().size(), 1u);
    const std::string &m = log.messages()[0];
    const std::string prefix = "str_join.cpp:";
    // Searching from the end of the prefix finds where the line number ends. digits >
    // prefix.size() requires at least one digit, and npos would mean nothing follows the number.
    const size_t digits = m.find_first_not_of("0123456789", prefix.size());
    EXPECT_TRUE(m.starts_with(prefix) && digits > prefix.size() && digits != std::string::npos &&
                m.substr(digits) == " " + text)
        << m;
}

}  // namespace

TEST(StrTrim, TrimsBlanksAndOnePairOfQuotesInEveryOutputMode)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {" \t\"a b\" \n", "a b"},
        {"\"\"", ""},
        {"\"a", "\"a"},
        {"a\"", "a\""},
        {"\"", "\""},
        {"     ", ""},
        {"", ""},
        {"\"\"x\"\"", "\"x\""},         // one pair only
        {" \" a \" ", " a "},           // blanks inside the quotes stay
        {"\r\n\tx  y\t\r\n", "x  y"},
        {"\v x \f", "\v x \f"},         // only space, tab, LF and CR are whitespace
    };
    // Each case runs three ways, all returning the trimmed length: in place with a null output,
    // with the output equal to the input, and into a separate buffer that must leave the source
    // unchanged.
    for (const Case &c : cases) {
        const int expected = static_cast<int>(std::strlen(c.out));
        std::string inPlace = c.in;
        EXPECT_EQ(SLIBStrTrimSpace(inPlace.data(), nullptr), expected) << c.in;
        EXPECT_STREQ(inPlace.c_str(), c.out);

        std::string same = c.in;
        EXPECT_EQ(SLIBStrTrimSpace(same.data(), same.data()), expected) << c.in;
        EXPECT_STREQ(same.c_str(), c.out);

        std::string src = c.in;
        char out[32];
        // The 'Z' fill shows that the call writes its own terminator rather than relying on zeroed
        // memory.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(SLIBStrTrimSpace(src.data(), out), expected) << c.in;
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(src, c.in);
    }
}

TEST(StrTrim, RefusesAnOutputInsideTheText)
{
    char buf[16] = "  abc ";  // length 6: the terminator is buf[6]
    // Outputs one or three bytes in, or at the terminator itself, lie inside the text. They are
    // refused with SLIB_E_PARAM and nothing is written.
    for (int offset : {1, 3, 6}) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrTrimSpace(buf, buf + offset), -1) << offset;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        EXPECT_STREQ(buf, "  abc ");
    }
    // Right behind the terminator, and before the text while overlapping it, are fine.
    EXPECT_EQ(SLIBStrTrimSpace(buf, buf + 7), 3);
    // The copy starts at buf + 7, one past the terminator, so the source ahead of it is read whole
    // and left untouched.
    EXPECT_STREQ(buf + 7, "abc");

    char shifted[16] = "xx  abc  ";
    // Accepted: the output starts two bytes before the text it overlaps, and "abc" lands at
    // shifted.
    EXPECT_EQ(SLIBStrTrimSpace(shifted + 2, shifted), 3);
    EXPECT_STREQ(shifted, "abc");

    SLIBErrorSet(0);
    EXPECT_EQ(SLIBStrTrimSpace(nullptr, buf), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(StrJoin, JoinsNonNullValuesAndSizesTheBuffer)
{
    char a[] = "a", b[] = "b", x[] = "x", y[] = "yy", z[] = "z", empty[] = "";
    struct Case {
        std::vector<char *> values;
        const char *sep;
        const char *joined;
    } cases[] = {
        {{a, nullptr, b}, ",", "a,b"},
        {{x, y, z}, "--", "x--yy--z"},
        {{x, y}, "", "xyy"},
        {{empty, empty}, ",", ","},
        {{nullptr, x}, ",", "x"},
    };
    for (const Case &c : cases) {
        char *buf = nullptr;
        int cb = -7;  // ignored while the buffer is null
        ASSERT_EQ(SLIBStrJoin(const_cast<char **>(c.values.data()), static_cast<int>(c.values.size()), c.sep, &buf, &cb), 0)
            << c.joined;
        EXPECT_STREQ(buf, c.joined);
        // The reported size is the joined length plus one separator plus one. For example,
        // "x--yy--z" with "--" gives 8 + 2 + 1 = 11. A null value is skipped without adding a
        // separator.
        EXPECT_EQ(cb, static_cast<int>(std::strlen(c.joined) + std::strlen(c.sep)) + 1);
        SLIBMemFree(buf);
    }
}

TEST(StrJoin, ClearsALargeBufferAndGrowsASmallOne)
{
    char a[] = "a", b[] = "bc";
    char *values[] = {a, b};

    char *big = static_cast<char *>(std::malloc(64));
    std::memset(big, 'X', 64);
    char *buf = big;
    int cb = 64;
    // 64 bytes is enough room, so the block is kept, its size stays 64 and the rest of it is
    // cleared.
    ASSERT_EQ(SLIBStrJoin(values, 2, "/", &buf, &cb), 0);
    EXPECT_EQ(buf, big);
    EXPECT_EQ(cb, 64);
    // Comparing all 64 bytes shows that the old 'X' fill after the result was zeroed, not just
    // terminated.
    EXPECT_EQ(std::string(buf, 64), "a/bc" + std::string(60, '\0'));

    cb = 2;  // claims a smaller size: grown to what the result needs
    ASSERT_EQ(SLIBStrJoin(values, 2, "/", &buf, &cb), 0);
    // Grown to 6, which is "a/bc" (4) plus separator (1) plus terminator (1), the same rule as in
    // the first join test.
    EXPECT_EQ(cb, 6);
    EXPECT_STREQ(buf, "a/bc");

    // A value that lives in the buffer itself survives the resize.
    std::strcpy(buf, "ab");
    cb = 3;
    char cdef[] = "cdef";
    char *own[] = {buf, cdef};
    // buf is both the first value and the output, and at 3 bytes it must grow. The result
    // "ab/cdef" shows the value was still read correctly across the resize.
    ASSERT_EQ(SLIBStrJoin(own, 2, "/", &buf, &cb), 0);
    EXPECT_STREQ(buf, "ab/cdef");
    // 9 is 7 characters plus separator plus terminator.
    EXPECT_EQ(cb, 9);
    SLIBMemFree(buf);
}

TEST(StrJoin, RefusesBadParametersAndEmptyInput)
{
    char a[] = "a";
    char *one[] = {a};
    char *none[] = {nullptr, nullptr};
    char *buf = nullptr;
    int cb = 0;
    char held[8] = "keep";
    char *heldPtr = held;
    int zero = 0, negative = -5;
    struct Case {
        const char *name;
        char **values;
        int count;
        const char *sep;
        char **pBuf;
        int *pcb;
    } cases[] = {
        {"null values", nullptr, 1, ",", &buf, &cb},   {"count 0", one, 0, ",", &buf, &cb},
        {"count -1", one, -1, ",", &buf, &cb},         {"null sep", one, 1, nullptr, &buf, &cb},
        {"null pBuf", one, 1, ",", nullptr, &cb},      {"null pcbBuf", one, 1, ",", &buf, nullptr},
        {"buffer size 0", one, 1, ",", &heldPtr, &zero}, {"buffer size < 0", one, 1, ",", &heldPtr, &negative},
    };
    // Each bad parameter gives -1, SLIB_E_PARAM and the one log line. These are null values,
    // pointers or separator, a count of 0 or below, or a non-null buffer with a size of 0 or
    // below.
    for (const Case &c : cases) {
        LogCapture log;
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrJoin(c.values, c.count, c.sep, c.pBuf, c.pcb), -1) << c.name;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << c.name;
        expectJoinLog(log, "Bad parameters!!");
    }
    // No refused call allocated a buffer or wrote into the held one.
    EXPECT_EQ(buf, nullptr);
    EXPECT_STREQ(held, "keep");

    char empty[] = "";
    char *blank[] = {empty, nullptr, empty};
    // When the counted values are all null or all empty, nothing is joined, and the call is
    // refused with its own message.
    for (char **values : {none, blank}) {
        LogCapture log;
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrJoin(values, 2, "", &buf, &cb), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        expectJoinLog(log, "The input array is empty!!");
    }
    EXPECT_EQ(buf, nullptr);
}

TEST(StrJoin, RefusesATotalBeyondAnIntSize)
{
    // 2100 empty values with a 1 MiB separator add up to more than INT_MAX bytes.
    const std::string sep(1 << 20, '-');
    char empty[] = "";
    std::vector<char *> values(2100, empty);
    char held[8] = "keep";
    char *buf = held;
    int cb = sizeof held;
    LogCapture log;
    // 2100 times 1 MiB is 2,202,009,600 bytes, above INT_MAX. The call fails with SLIB_E_NOMEM and
    // leaves the held buffer and its size as they were.
    EXPECT_EQ(SLIBStrJoin(values.data(), static_cast<int>(values.size()), sep.c_str(), &buf, &cb), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOMEM);
    expectJoinLog(log, "Out of memory!!");
    EXPECT_EQ(buf, held);
    EXPECT_EQ(cb, 8);
}

TEST(StrReplace, ReplacesTheFirstOccurrenceOnly)
{
    struct Case {
        const char *src, *oldText, *newText;
        int result;
        const char *out;
    } cases[] = {
        {"a-b-c", "-", "+", 1, "a+b-c"},
        {"a-b-c", "-", "xyz", 1, "axyzb-c"},
        {"a-b-c", "-b-", "", 1, "ac"},
        {"abc", "abc", "", 1, ""},
        {"abc", "c", "cd", 1, "abcd"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "<", 1, "<abc"},  // the empty text is found at the start
    };
    // Each case runs into a separate output, in place with a null output, and with the output
    // equal to the source. The result is 1 when a replacement was made and 0 when the old text is
    // absent.
    for (const Case &c : cases) {
        std::string src = c.src;
        char out[32] = "untouched";
        EXPECT_EQ(SLIBStrReplace(src.data(), c.oldText, c.newText, out, sizeof out), c.result) << c.src << " " << c.oldText;
        EXPECT_EQ(src, c.src);
        // When nothing is found, the separate output keeps its "untouched" text, while the
        // in-place runs just keep the source.
        EXPECT_STREQ(out, c.result ? c.out : "untouched");

        char inPlace[32];
        std::strcpy(inPlace, c.src);
        EXPECT_EQ(SLIBStrReplace(inPlace, c.oldText, c.newText, nullptr, sizeof inPlace), c.result);
        EXPECT_STREQ(inPlace, c.out);

        std::strcpy(inPlace, c.src);
        EXPECT_EQ(SLIBStrReplace(inPlace, c.oldText, c.newText, inPlace, sizeof inPlace), c.result);
        EXPECT_STREQ(inPlace, c.out);
    }
}

TEST(StrReplace, NeedsRoomForTheResultAndItsTerminator)
{
    // "key=old" -> "key=newer": 9 characters, so 10 bytes are needed.
    char src[16] = "key=old";
    char out[16] = "untouched";
    SLIBErrorSet(0);
    // Size 9 is one byte short, so the call fails with SLIB_E_BUFSIZE and writes neither the
    // output nor the source.
    EXPECT_EQ(SLIBStrReplace(src, "old", "newer", out, 9), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(SLIBStrReplace(src, "old", "newer", nullptr, 9), -1);
    EXPECT_STREQ(src, "key=old");

    EXPECT_EQ(SLIBStrReplace(src, "old", "newer", nullptr, 10), 1);
    EXPECT_STREQ(src, "key=newer");

    // The size check comes first, even when the text does not occur.
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBStrReplace(src, "zz", "longer", out, 10), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
}

TEST(StrReplace, NewTextInsideTheBufferAndBadParameters)
{
    char buf[16] = "abcdef";
    // The new text is buf + 4, that is "ef" inside the buffer being rewritten. The result "abefef"
    // shows it was taken as "ef".
    EXPECT_EQ(SLIBStrReplace(buf, "cd", buf + 4, nullptr, sizeof buf), 1);
    EXPECT_STREQ(buf, "abefef");

    char out[16];
    // Negative sizes, down to INT_MIN, are parameter errors, not size errors.
    for (int size : {-1, INT_MIN}) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrReplace(buf, "a", "b", out, size), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    const char *texts[][2] = {{nullptr, "x"}, {"x", nullptr}};
    for (auto &t : texts) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBStrReplace(buf, t[0], t[1], out, sizeof out), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBStrReplace(nullptr, "a", "b", out, sizeof out), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(StrColon, EncodesAndDecodesBack)
{
    struct Case {
        const char *plain, *encoded;
    } cases[] = {
        {"a:b;c", "a;,b;;c"}, {"", ""}, {"::", ";,;,"}, {";;", ";;;;"}, {";,:", ";;,;,"}, {"plain text", "plain text"},
    };
    // ':' becomes ";," and ';' becomes ";;", so decoding the output restores the plain text. Both
    // calls return the length written, not counting the terminator.
    for (const Case &c : cases) {
        char enc[32], dec[32];
        ASSERT_EQ(SLIBStrEncodeColon(c.plain, enc, sizeof enc), static_cast<int>(std::strlen(c.encoded))) << c.plain;
        EXPECT_STREQ(enc, c.encoded);
        ASSERT_EQ(SLIBStrDecodeColon(enc, dec, sizeof dec), static_cast<int>(std::strlen(c.plain)));
        EXPECT_STREQ(dec, c.plain);
    }
}

TEST(StrColon, ALoneSemicolonEndsTheDecodedText)
{
    struct Case {
        const char *encoded, *plain;
    } cases[] = {{"ab;", "ab"}, {"ab;x;,", "ab"}, {";;;", ";"}, {";", ""}, {"a;,;", "a:"}};
    // A ';' followed by neither ';' nor ',', or by nothing, ends the decoded text. For example,
    // "ab;x;," decodes only to "ab".
    for (const Case &c : cases) {
        char dec[16];
        EXPECT_EQ(SLIBStrDecodeColon(c.encoded, dec, sizeof dec), static_cast<int>(std::strlen(c.plain))) << c.encoded;
        EXPECT_STREQ(dec, c.plain);
    }
}

TEST(StrColon, SizeAndBufferChecks)
{
    char dst[16] = "untouched";
    // "a:b" encodes to four characters: five bytes needed.
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBStrEncodeColon("a:b", dst, 4), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_STREQ(dst, "untouched");
    EXPECT_EQ(SLIBStrEncodeColon("a:b", dst, 5), 4);

    // Decoding needs the length of the encoded text plus one, however short the result.
    std::strcpy(dst, "untouched");
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBStrDecodeColon("a;,b", dst, 4), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_STREQ(dst, "untouched");
    EXPECT_EQ(SLIBStrDecodeColon("a;,b", dst, 5), 3);

    char text[32] = "a:b;c";
    using Fn = int (*)(const char *, char *, int);
    // Both converters reject the same inputs, and text must still read "a:b;c" after all of them.
    for (Fn fn : {Fn(SLIBStrEncodeColon), Fn(SLIBStrDecodeColon)}) {
        struct Case {
            const char *src;
            char *dst;
            int size;
        } bad[] = {{nullptr, dst, 16}, {text, nullptr, 16}, {text, text, 32},
                   {text, text + 3, 20},  // inside the source text
                   {text + 8, text, 32},  // the source lies inside the destination
                   {text, dst, -1}};
        for (const Case &c : bad) {
            SLIBErrorSet(0);
            EXPECT_EQ(fn(c.src, c.dst, c.size), -1);
            EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        }
    }
    EXPECT_STREQ(text, "a:b;c");
}

TEST(StrMem, ReallocAllocatesResizesAndFrees)
{
    // A null block with a size allocates, and a larger size keeps the content. Size 0 frees the
    // block and returns null, and freeing null is allowed.
    auto *p = static_cast<char *>(SLIBMemRealloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    std::strcpy(p, "kept");
    p = static_cast<char *>(SLIBMemRealloc(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(SLIBMemRealloc(p, 0), nullptr);  // frees p (the leak checker would see it otherwise)
    EXPECT_EQ(SLIBMemRealloc(nullptr, 0), nullptr);
    SLIBMemFree(nullptr);
    SLIBMemFree(SLIBMemRealloc(nullptr, 1));
}

TEST(StrMem, FailedResizeFreesTheBlock)
{
    ZOLT_SKIP_WITHOUT_MEMORY_CAP();
    int status = runInChild([] {
        constexpr size_t kBlock = 8 << 20;  // served by its own mapping
        void *p = std::malloc(kBlock);
        if (!p) return 10;
        std::memset(p, 1, kBlock);
        // hblkhd counts the bytes held in mapped blocks, so its drop after the call shows whether
        // the 8 MiB block was released.
        const size_t before = mallinfo2().hblkhd;
        if (!capAddressSpace()) return 12;
        // Under the cap this enlargement must fail and return null.
        if (SLIBMemRealloc(p, 0xF0000000u) != nullptr) return 13;
        // The codes 10 to 14 name the step that failed in the child. 0 means the mapped bytes fell
        // by at least the block size.
        return before - mallinfo2().hblkhd >= kBlock ? 0 : 14;
    });
    EXPECT_EQ(status, 0);
}

TEST(StrTimeDate, GivesTheLocalDateAndTime)
{
    // Zones written as POSIX rules need no time zone files.
    struct Zone {
        const char *tz;
        long offset;
    } zones[] = {{"UTC0", 0}, {"ZZZ-9", 9 * 3600}, {"YYY+5:30", -(5 * 3600 + 30 * 60)}};
    // Each zone takes effect through setenv and tzset before the clock is read.
    for (const Zone &z : zones) {
        setenv("TZ", z.tz, 1);
        tzset();
        bool compared = false;
        // The clock is read before and after the call. If the second changed in between, the
        // expected value is ambiguous, so up to ten attempts are made.
        for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
            const time_t before = time(nullptr);
            SLIBDATETIME dt;
            ASSERT_EQ(SLIBTimeDateGet(&dt), 0);
            const time_t after = time(nullptr);
            if (before != after) continue;  // the second changed: try again
            // The zone's offset is added to the UTC seconds and the result is broken down with
            // gmtime_r to give the expected local fields. For example, "ZZZ-9" is 9 * 3600 seconds
            // ahead.
            const time_t shifted = before + z.offset;
            struct tm expected;
            ASSERT_NE(gmtime_r(&shifted, &expected), nullptr);
            // tm_year counts from 1900 and tm_mon from 0, hence the + 1900 and + 1.
            EXPECT_EQ(dt.year, expected.tm_year + 1900) << z.tz;
            EXPECT_EQ(dt.month, expected.tm_mon + 1) << z.tz;
            EXPECT_EQ(dt.day, expected.tm_mday) << z.tz;
            EXPECT_EQ(dt.hour, expected.tm_hour) << z.tz;
            EXPECT_EQ(dt.minute, expected.tm_min) << z.tz;
            EXPECT_EQ(dt.second, expected.tm_sec) << z.tz;
            EXPECT_GE(dt.year, 2009);
            compared = true;
        }
        EXPECT_TRUE(compared) << z.tz;
    }
    // TZ is removed and tzset is called again so later tests see the default zone.
    unsetenv("TZ");
    tzset();

    SLIBErrorSet(0);
    EXPECT_EQ(SLIBTimeDateGet(nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}
