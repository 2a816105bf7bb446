/*
 * Tests the library's UTF-8 and UTF-16 upper-casing, case-insensitive comparison, code point
 * counting, locale check, code page name parsing and UTF-8 to code page conversion, checking many
 * results against ICU's own functions and converters. The helpers upper and toCodePage wrap the
 * C-style calls and turn what they wrote into strings. RepeatedText makes a text too long for int
 * sizes without spending that much memory. Most checks call SLIBErrorSet(0) first, so that
 * SLIBErrorGet afterwards shows only what the checked call set. The collator, the converters and
 * the current locale persist between calls and between tests, and the locale test ends with a
 * supported locale set.
 */
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include "test_support.h"
#include "unicode/codepage_table.h"
#include "unicode/locale.h"

using namespace zolt::test;

namespace {

// A text of whole 2 MiB chunks of 'a' and its terminating NUL, in which every chunk is the
// same memory mapped again: the address space of a huge string at the cost of one chunk.
class RepeatedText {
public:
    // Rounds atLeast up to whole chunks. For (INT_MAX - 1) / 3 + 1 = 715827883 bytes that is 342
    // chunks of 2097152, so size_ is 717225984, and one page more is reserved for the NUL.
    explicit RepeatedText(size_t atLeast)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t chunks = (atLeast + kChunk - 1) / kChunk;
        size_ = chunks * kChunk;
        mapped_ = size_ + page;
        // The file holds one chunk of text and one page past it; that page is never written, so it
        // reads as zeros and supplies the terminator.
        const int fd = memfd_create("repeated-text", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(kChunk + page)) != 0) throw std::runtime_error("memfd");
        const std::string text(kChunk, 'a');  // the page after it stays zero: the NUL
        bool ok = pwrite(fd, text.data(), kChunk, 0) == static_cast<ssize_t>(kChunk);
        // Reserves the whole range first with no access, so that the MAP_FIXED mappings below
        // replace only this reservation and the chunks lie back to back.
        void *base = ok ? mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
        ok = base != MAP_FAILED;
        text_ = static_cast<char *>(base);
        // Runs chunks + 1 times. Each pass but the last maps the same chunk at file offset 0; the
        // last maps only the zero page at offset kChunk. MAP_SHARED lets every view show the same
        // file pages.
        for (size_t i = 0; ok && i <= chunks; ++i) {
            const bool end = i == chunks;
            ok = mmap(text_ + i * kChunk, end ? page : kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd,
                      end ? static_cast<off_t>(kChunk) : 0) != MAP_FAILED;
        }
        // The mappings keep the file alive, so the descriptor can be closed once they exist.
        close(fd);
        if (!ok) throw std::runtime_error("cannot map the repeated text");
    }
    // A single munmap covers the reservation and every mapping placed inside it.
    ~RepeatedText() { munmap(text_, mapped_); }
    RepeatedText(const RepeatedText &) = delete;
    RepeatedText &operator=(const RepeatedText &) = delete;

    const char *c_str() const { return text_; }
    size_t size() const { return size_; }

private:
    // 2 MiB, so size() is always a multiple of 2097152.
    static constexpr size_t kChunk = size_t(2) << 20;
    char *text_ = nullptr;
    size_t size_ = 0, mapped_ = 0;
};

// Upper-cases src into a buffer of the given size; the buffer starts full of 'x'.
struct UpperResult {
    int length;
    std::string out;
};
// The buffer holds size + 1 bytes of 'x', so a call that writes past size bytes has room to do so.
// out is what comes before the first NUL the call wrote. If the call writes no NUL, out is all
// 'x', and no expectation below matches that.
UpperResult upper(const char *src, int size)
{
    std::string buf(static_cast<size_t>(size) + 1, 'x');
    int n = SLIBUnicodeUTF8StrUpper(src, buf.data(), size);
    return {n, buf.substr(0, buf.find('\0'))};
}

// Converts src with converter number into a buffer of 256 bytes.
std::string toCodePage(int number, const char *src)
{
    char buf[256];
    // n is the converted length. Exactly n bytes are taken, so the result does not depend on a
    // terminator.
    int n = SLIBUnicodeStrUTF8ToCP(number, src, buf, sizeof buf);
    return n < 0 ? "<failed>" : std::string(buf, static_cast<size_t>(n));
}

// The bytes of UTF-16 text in this machine's byte order (ICU's "UTF-16" writes that one).
std::string utf16HostOrder(std::u16string_view text)
{
    // Copies the raw char16_t units, two bytes each, in the order this machine stores them.
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(char16_t));
}

// Each entry must fail UTF-8 validation. The invalid-input test runs every one through all four
// text functions.
const char *const kInvalidUtf8[] = {
    "\xC3",              // truncated two-byte sequence
    "ab\xC3(",           // lead byte without its trail byte
    "\xE2\x82",          // truncated three-byte sequence
    "\x80",              // lone trail byte
    "\xC0\xAF",          // overlong '/'
    "\xED\xA0\x80",      // UTF-16 surrogate
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "ok\xFF",            // never valid
};

}  // namespace

TEST(UnicodeUpper, MapsFullCaseAndReportsLength)
{
    struct Case {
        const char *src;
        const char *expected;
    } cases[] = {
        {"admin", "ADMIN"},
        {"stra\xC3\x9F" "e", "STRASSE"},                 // sharp s: two capitals S
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},       // été
        {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},         // one code point becomes three
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xE4\xB8\xAD\xF0\x9F\x98\x80"},  // no case
        {"MiXeD 123 _-", "MIXED 123 _-"},
    };
    for (const Case &c : cases) {
        // 64 bytes fit every expected result here, terminator included.
        UpperResult r = upper(c.src, 64);
        // The length is counted in bytes of UTF-8 output, not code points, and it may exceed the
        // input's length.
        EXPECT_EQ(r.length, static_cast<int>(std::strlen(c.expected))) << c.src;
        EXPECT_EQ(r.out, c.expected) << c.src;
    }

    // Longer than any inline working buffer, and growing while it is upper-cased.
    std::string longSrc, longExpected;
    // Each pass adds 4 source bytes and 8 expected bytes. After 400 passes the input is 1600 bytes
    // and the result is 3200, which fits the 4000-byte buffer with its NUL.
    for (int i = 0; i < 400; ++i) longSrc += "\xC3\x9F\xCE\x90", longExpected += "SS\xCE\x99\xCC\x88\xCC\x81";
    UpperResult r = upper(longSrc.c_str(), 4000);
    EXPECT_EQ(r.length, static_cast<int>(longExpected.size()));
    EXPECT_EQ(r.out, longExpected);
}

TEST(UnicodeUpper, CopiesOnlyWhenShorterThanSize)
{
    EXPECT_EQ(upper("abc", 4).out, "ABC");
    // Size 3 still reports the full length 3, but it leaves only an empty string in the buffer.
    UpperResult exact = upper("abc", 3);  // no room for the terminator
    EXPECT_EQ(exact.length, 3);
    EXPECT_EQ(exact.out, "");
    EXPECT_EQ(upper("", 1).length, 0);
    EXPECT_EQ(upper("", 1).out, "");
    // A null output with size 0 only asks for the length: 7 bytes here, one more than the input.
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper("stra\xC3\x9F" "e", nullptr, 0), 7);
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper("", nullptr, 0), 0);

    char buf[4] = "xyz";
    struct Bad {
        const char *src;
        char *out;
        int size;
    } bad[] = {{nullptr, buf, 4}, {"a", buf, -1}, {"a", nullptr, 4}};
    for (const Bad &b : bad) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeUTF8StrUpper(b.src, b.out, b.size), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
}

TEST(UnicodeUpper, Utf16EnlargesTheCallersBuffer)
{
    // Capacity 2 is too small; capacity 5 holds the five units but not the terminator.
    for (int capacity : {2, 5, 16}) {
        // std::free releases the buffer afterwards, even when the call has replaced it with a
        // larger one.
        UChar *buf = static_cast<UChar *>(std::malloc(capacity * sizeof(UChar)));
        ASSERT_NE(buf, nullptr);
        // The result is 5 UTF-16 units without the terminator. Capacities 2 and 5 need a larger
        // buffer; 16 does not.
        EXPECT_EQ(SLIBUnicodeUTF16StrUpper(u"gro\u00DF", &buf, capacity), 5) << capacity;
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)), u"GROSS") << capacity;
        std::free(buf);
    }

    UChar *buf = static_cast<UChar *>(std::malloc(4 * sizeof(UChar)));
    UChar *null = nullptr;
    struct Bad {
        const UChar *src;
        UChar **dst;
        int capacity;
    } bad[] = {{nullptr, &buf, 4}, {u"a", nullptr, 4}, {u"a", &null, 4}, {u"a", &buf, 0}, {u"a", &buf, -3}};
    for (const Bad &b : bad) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeUTF16StrUpper(b.src, b.dst, b.capacity), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    std::free(buf);
}

TEST(UnicodeCompare, IgnoresCaseAndOrders)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    } cases[] = {
        {"admin", "ADMIN", 0},
        {"a", "B", -1},
        {"B", "a", 1},
        {"stra\xC3\x9F" "e", "STRASSE", 0},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
        {"", "", 0},
        {"", "a", -1},
        {"users", "user", 1},
    };
    // Results are reduced to -1, 0 or 1, and a text that is a prefix of another sorts first.
    for (const Case &c : cases) EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp(c.a, c.b), c.expected) << c.a << " " << c.b;

    // Failure is -2, because -1 is a valid ordering.
    EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("a", nullptr), -2);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);

    UCollator *collator = SLIBUnicodeCollatorOpen();
    ASSERT_NE(collator, nullptr);
    // Opening again hands back the same collator, so the test neither closes nor frees it.
    EXPECT_EQ(SLIBUnicodeCollatorOpen(), collator);
}

TEST(UnicodeCount, CountsCodePoints)
{
    // Counts code points, not bytes: six bytes give 2.
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("\xE4\xB8\xAD\xE6\x96\x87"), 2);  // two CJK characters, six bytes
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("a\xC3\xA9\xF0\x9F\x98\x80"), 3);
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(""), 0);
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(UnicodeInvalidInput, NotUtf8FailsWithIcuError)
{
    for (const char *bad : kInvalidUtf8) {
        SLIBErrorSet(0);
        UpperResult r = upper(bad, 32);
        // The output still gets an empty string, and the ICU failure is reported as
        // SLIB_E_SYSCALL, not SLIB_E_PARAM.
        EXPECT_EQ(r.length, -1) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_SYSCALL) << bad;

        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(bad), -1) << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_SYSCALL) << bad;

        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("a", bad), -2) << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_SYSCALL) << bad;

        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, bad, nullptr, 0), -1) << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_SYSCALL) << bad;

        // Number 0 hands the text back as it is.
        EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(0, bad, nullptr, 0), static_cast<int>(std::strlen(bad)));
    }
}

TEST(UnicodeInvalidInput, RefusesTextsWhoseSizesWouldOverflowInt)
{
    // Upper-casing can triple a text: past a third of INT_MAX no size fits an int.
    const RepeatedText huge((INT_MAX - 1) / 3 + 1);
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper(huge.c_str(), nullptr, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp(huge.c_str(), "a"), -2);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, huge.c_str(), nullptr, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    // Counting cannot overflow, because the count never exceeds the byte length. Every byte is
    // 'a', so the count equals size().
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(huge.c_str()), static_cast<int>(huge.size()));
}

TEST(UnicodeLocale, RootLocaleIsSupportedAndOthersChecked)
{
    const char *locale = nullptr;
    // With no locale set, the current locale is the root locale "", which is supported and gives
    // 1. Passing "recheck" also gives 1.
    EXPECT_EQ(SLIBUnicodeLocaleGet(nullptr, &locale), 1);
    EXPECT_STREQ(locale, "");
    EXPECT_EQ(SLIBUnicodeLocaleGet("recheck", &locale), 1);
    EXPECT_EQ(SLIBUnicodeLocaleGet(nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);

    // Once an unsupported locale is set, each case-aware call fails until a supported one is set
    // again.
    zolt::unicode::setCurrentLocale("tr_TR");
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBUnicodeLocaleGet(nullptr, &locale), -1);
    // The unsupported name is still handed back, together with -1 and SLIB_E_NOTFOUND.
    EXPECT_STREQ(locale, "tr_TR");
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOTFOUND);
    EXPECT_EQ(upper("i", 8).length, -1);
    EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("a", "a"), -2);
    // The collator is not available while the locale is unsupported.
    EXPECT_EQ(SLIBUnicodeCollatorOpen(), nullptr);

    // Plain ASCII upper-cases without ICU: the same as ICU in every supported locale.
    const std::string ascii = "abc-xyz_ijk 0123 ~!@[]{}|";
    // Widening char by char is enough, because the text is ASCII.
    const std::u16string ascii16(ascii.begin(), ascii.end());
    for (const char *name : {"", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN",
                             "zh_TW_STROKE"}) {
        zolt::unicode::setCurrentLocale(name);
        EXPECT_EQ(SLIBUnicodeLocaleGet(nullptr, &locale), 1) << name;
        // Non-ASCII text still goes through full case mapping in every supported locale.
        EXPECT_EQ(upper("stra\xC3\x9F" "e", 16).out, "STRASSE") << name;
        char16_t icu[64];
        UErrorCode status = U_ZERO_ERROR;
        // ICU's own upper-casing for that locale is the reference. Its ASCII output is narrowed
        // unit by unit into a std::string below.
        const int32_t n = u_strToUpper(icu, 64, ascii16.data(), static_cast<int32_t>(ascii16.size()), name, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << name;
        EXPECT_EQ(upper(ascii.c_str(), 64).out, std::string(icu, icu + n)) << name;
    }
    // The list ends with zh_TW_STROKE, which leaves a supported locale set for later tests.
    EXPECT_NE(SLIBUnicodeCollatorOpen(), nullptr);  // opened for zh_TW_STROKE
    EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp("abc", "ABD"), -1);
}

TEST(UnicodeCodepage, TableGivesConverterNumbers)
{
    struct Row {
        const char *name;
        int windows, oem;
    } rows[] = {
        {"utf8", 0, 0},  {"enu", 15, 2}, {"fre", 15, 4}, {"ger", 15, 4}, {"ita", 15, 4},  {"spn", 15, 4},
        {"cht", 12, 12}, {"chs", 10, 10}, {"jpn", 9, 9},  {"krn", 11, 11}, {"ptb", 15, 4}, {"rus", 14, 8},
        {"dan", 15, 4},  {"nor", 15, 4}, {"sve", 15, 4}, {"nld", 15, 4},  {"plk", 13, 5}, {"ptg", 15, 4},
        {"hun", 13, 5},  {"trk", 17, 6}, {"csy", 13, 5},
    };
    for (const Row &r : rows) {
        std::string upperName = r.name, mixed = r.name;
        for (char &c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        // Names are matched without regard to case: all lower, all upper, and only the first
        // letter capitalised.
        for (const std::string &name : {std::string(r.name), upperName, mixed}) {
            EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_WIN, name.c_str()), r.windows) << name;
            EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_MEDIASERVICE, name.c_str()), r.windows) << name;
            EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_OEM, name.c_str()), r.oem) << name;
            // Mac numbers are the Windows ones plus 16. For example, "trk" gives 17 + 16 = 33,
            // which the converter test names zolt_mac_turkish, and "enu" gives 31,
            // zolt_mac_eng_euro.
            EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_MAC, name.c_str()), r.windows + 16) << name;
        }
    }

    SLIBErrorSet(0);
    for (const char *unknown : {"xyz", "", "en", "enuu", "utf-8"})
        EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_WIN, unknown), -1) << unknown;
    // An unknown name returns -1 but sets no error, so the error is still 0 after all five calls.
    // A null name does set SLIB_E_PARAM.
    EXPECT_EQ(SLIBErrorGet(), 0);  // an unknown name is no error
    EXPECT_EQ(SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_WIN, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);

    for (int kind : {0, 5, -1}) {
        LogCapture log;
        SLIBErrorSet(0);
        // An unknown table kind gives SLIB_E_PARAM and exactly one log line. That line starts with
        // the source file name and carries the bad kind in parentheses.
        EXPECT_EQ(SLIBUnicodeCodepageValueParse(kind, "enu"), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        ASSERT_EQ(log.messages().size(), 1u);
        const std::string &m = log.messages()[0];
        EXPECT_EQ(m.rfind("codepage_table.cpp:", 0), 0u) << m;
        EXPECT_NE(m.find(" Bad parameter (" + std::to_string(kind) + ")."), std::string::npos) << m;
    }
}

TEST(UnicodeConverter, EveryNumberOpensItsNamedConverterOnce)
{
    // The numbers the code page table hands out name these converters.
    EXPECT_STREQ(zolt::unicode::converterName(2), "zolt_win_english");
    EXPECT_STREQ(zolt::unicode::converterName(15), "zolt_win_westeuro_1252");
    EXPECT_STREQ(zolt::unicode::converterName(31), "zolt_mac_eng_euro");
    EXPECT_STREQ(zolt::unicode::converterName(33), "zolt_mac_turkish");
    // Every number from 0 to SLIB_CONVERTER_MAX must open and carry its expected converter name.
    for (int number = 0; number <= SLIB_CONVERTER_MAX; ++number) {
        UConverter *cnv = SLIBUnicodeConverterOpen(number);
        ASSERT_NE(cnv, nullptr) << number;
        UErrorCode status = U_ZERO_ERROR;
        EXPECT_STREQ(ucnv_getName(cnv, &status), zolt::unicode::converterName(number)) << number;
        // A second open returns the cached converter, which is why the test never closes one.
        EXPECT_EQ(SLIBUnicodeConverterOpen(number), cnv) << number;
    }

    for (int number : {34, -1, 1000}) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBUnicodeConverterOpen(number), nullptr) << number;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << number;
        // Conversion rejects the same out-of-range numbers, with SLIB_E_PARAM.
        EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(number, "a", nullptr, 0), -1) << number;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << number;
    }
}

TEST(UnicodeConverterDeathTest, MissingConverterFilesFailWithOpenError)
{
    // A freshly started process whose converter directory holds nothing: ICU's own
    // converters still open, the code page ones cannot.
    if (std::getenv("ZOLT_EMULATOR"))
        GTEST_SKIP() << "a program cannot start itself afresh under a user-mode emulator";
    // The threadsafe style starts the test program afresh for the child. That way no converter
    // cached by earlier tests hides the missing files.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [] {
        // Must be set before the first converter is opened in that process.
        setenv("ZOLT_ICU_DATA", "/nonexistent", 1);
        // Each distinct exit code names the step that failed; 0 means every step behaved.
        if (SLIBUnicodeConverterOpen(0) == nullptr || SLIBUnicodeConverterOpen(1) == nullptr) return 1;
        if (SLIBUnicodeConverterOpen(2) != nullptr || SLIBErrorGet() != SLIB_E_OPEN) return 2;
        SLIBErrorSet(0);
        if (SLIBUnicodeStrUTF8ToCP(15, "a", nullptr, 0) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 3;
        return 0;
    };
    EXPECT_EXIT(std::exit(body()), testing::ExitedWithCode(0), "");
}

TEST(UnicodeConverter, CodePagesEncodeLikeIcusOwnConverters)
{
    // The ICU converter that each code page converter was made from: every code point of
    // the Basic Multilingual Plane must come out the same, substitutions included.
    struct Source {
        int number;
        const char *icuName;
    } sources[] = {
        {2, "ibm-437_P100-1995"},      {3, "ibm-737_P100-1997"},   {4, "ibm-850_P100-1995"},
        {5, "ibm-852_P100-1995"},      {6, "ibm-857_P100-1995"},   {7, "ibm-861_P100-1995"},
        {8, "ibm-866_P100-1995"},      {9, "ibm-943_P15A-2003"},   {10, "windows-936-2000"},
        {11, "windows-949-2000"},      {12, "windows-950-2000"},   {13, "windows-1250"},
        {14, "windows-1251"},          {15, "windows-1252"},       {16, "windows-1253"},
        {17, "windows-1254"},          {18, "macintosh"},          {19, "x-mac-greek"},
        {22, "x-mac-turkish"},         {24, "x-mac-cyrillic"},     {25, "ibm-943_P15A-2003"},
        {26, "EUC-CN"},                {27, "EUC-KR"},             {28, "Big5"},
    };
    for (const Source &s : sources) {
        // The converter is cached by the library, so only the ICU one is closed below.
        UConverter *ours = SLIBUnicodeConverterOpen(s.number);
        ASSERT_NE(ours, nullptr) << s.number;
        UErrorCode status = U_ZERO_ERROR;
        UConverter *icu = ucnv_open(s.icuName, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << s.icuName;
        // The two converters must also agree on the maximum number of bytes one character takes.
        EXPECT_EQ(ucnv_getMaxCharSize(ours), ucnv_getMaxCharSize(icu)) << s.number;
        int differences = 0;
        // Each BMP code point except the surrogates is converted alone, and status, length and
        // bytes are all compared. Mismatches are counted, not reported one by one.
        for (UChar32 cp = 0; cp <= 0xFFFF; ++cp) {
            if (U_IS_SURROGATE(cp)) continue;
            UChar unit = static_cast<UChar>(cp);
            char a[8], b[8];
            UErrorCode sa = U_ZERO_ERROR, sb = U_ZERO_ERROR;
            int32_t na = ucnv_fromUChars(ours, a, sizeof a, &unit, 1, &sa);
            int32_t nb = ucnv_fromUChars(icu, b, sizeof b, &unit, 1, &sb);
            if (sa != sb || na != nb || std::memcmp(a, b, static_cast<size_t>(na)) != 0) ++differences;
        }
        EXPECT_EQ(differences, 0) << s.number << " " << s.icuName;
        ucnv_close(icu);
    }
}

TEST(UnicodeConverter, ConvertsToKnownBytes)
{
    const std::string e_acute = "\xC3\xA9";
    struct Case {
        int number;
        std::string src;
        std::string expected;
    } cases[] = {
        {2, "caf" + e_acute, "caf\x82"},                          // cp437
        {4, e_acute, "\x82"},                                     // cp850
        {15, e_acute, "\xE9"},                                    // windows-1252
        {15, "\xE2\x82\xAC", "\x80"},                             // euro sign in windows-1252
        {18, e_acute, "\x8E"},                                    // MacRoman
        {18, "\xE2\x82\xAC", "\xDB"},                             // euro sign in MacRoman
        {9, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},      // 日本 in Shift-JIS
        {25, "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B"},
        {10, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},     // 中文 in GBK
        {26, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},     // and in EUC-CN
        {11, "\xED\x95\x9C", "\xC7\xD1"},                         // 한 in cp949
        {12, "\xE4\xB8\xAD", "\xA4\xA4"},                         // 中 in Big5
        {14, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Привет, 1251
        {8, "\xD0\x9F", "\x8F"},                                  // П in cp866
        {13, "\xC5\x82", "\xB3"},                                 // ł in windows-1250
        {17, "\xC4\x9F", "\xF0"},                                 // ğ in windows-1254
        {16, "\xCE\xB1", "\xE1"},                                 // α in windows-1253
        {3, "\xCE\xB1", "\x98"},                                  // α in cp737
        {1, "A", utf16HostOrder(u"\uFEFFA")},                    // UTF-16: byte order mark, host order
        {0, e_acute, e_acute},
        {2, "", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(toCodePage(c.number, c.src.c_str()), c.expected) << c.number;
}

// Plain ASCII text skips ICU where the code page keeps ASCII as it is; for every converter
// it must still come out exactly as ICU writes it (UTF-16 and the like do change it).
TEST(UnicodeConverter, AsciiTextComesOutAsIcuWritesIt)
{
    std::string ascii;
    // Character 0 is left out because it would end the C string.
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    const std::u16string ascii16(ascii.begin(), ascii.end());
    // Starts at 1, because number 0 passes text through without any converter.
    for (int number = 1; number <= SLIB_CONVERTER_MAX; ++number) {
        ASSERT_NE(SLIBUnicodeConverterOpen(number), nullptr) << number;
        UErrorCode status = U_ZERO_ERROR;
        // A fresh ICU converter opened by the same name gives the expected bytes.
        UConverter *icu = ucnv_open(zolt::unicode::converterName(number), &status);
        ASSERT_TRUE(U_SUCCESS(status)) << number;
        char expected[1024];
        const int32_t n = ucnv_fromUChars(icu, expected, sizeof expected, ascii16.data(),
                                          static_cast<int32_t>(ascii16.size()), &status);
        ucnv_close(icu);
        ASSERT_TRUE(U_SUCCESS(status)) << number;
        // The first conversion may take the ICU path while it learns whether ASCII passes through
        // unchanged. The second takes whichever path that finding selects, and both must match
        // ICU.
        for (int round = 0; round < 2; ++round) {  // the first finds out about the code page
            char ours[1024];
            const int m = SLIBUnicodeStrUTF8ToCP(number, ascii.c_str(), ours, sizeof ours);
            ASSERT_GE(m, 0) << number;
            EXPECT_EQ(std::string(ours, static_cast<size_t>(m)), std::string(expected, static_cast<size_t>(n))) << number;
        }
    }
}

TEST(UnicodeConverter, CopiesOnlyWhenShorterThanSize)
{
    char buf[8];
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(0, "admin", nullptr, 0), 5);
    std::memset(buf, 'x', sizeof buf);
    // Size 5 equals the length: the call reports 5 but stores only an empty string.
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(0, "admin", buf, 5), 5);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(0, "admin", buf, 6), 5);
    EXPECT_STREQ(buf, "admin");

    std::memset(buf, 'x', sizeof buf);
    // The 'é' becomes one byte, so the converted text is 4 bytes long.
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "caf\xC3\xA9", buf, 4), 4);  // four bytes, no room for the terminator
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "caf\xC3\xA9", buf, 5), 4);
    EXPECT_STREQ(buf, "caf\xE9");
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "caf\xC3\xA9", nullptr, 0), 4);

    struct Bad {
        const char *src;
        char *out;
        int size;
    } bad[] = {{nullptr, buf, 8}, {"a", buf, -1}, {"a", nullptr, 8}};
    for (const Bad &b : bad) {
        // Parameters are checked the same way for the pass-through number 0 as for a real
        // converter.
        for (int number : {0, 15}) {
            SLIBErrorSet(0);
            EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(number, b.src, b.out, b.size), -1);
            EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
        }
    }
}
