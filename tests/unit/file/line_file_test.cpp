/*
 * Unit tests for the line-oriented config file helpers: matching one line against a pattern,
 * reading a matching line, and adding, replacing, deleting or substring-rewriting lines in a file.
 * Table-driven cases feed each call with file text written by the fixture's put(), then compare
 * the return value and content() against the expected text. Failing calls run inside codeOf, and
 * the test compares the error code it yields with the expected SLIB_E_* value. Later tests check
 * that rewrites keep mode, owner, NUL bytes and very long lines, and refuse new text holding line
 * feeds or a FIFO in place of the file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/line_file.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

using LineFile = ConfFileTest;

// Four lines, the second a comment and the last without a line end, so each GetLine case also
// covers comment skipping and the unterminated last line.
const std::string kPasswd =
    "root:x:0:0::/root:/bin/sh\n"
    "#guest:x:1025:100:old:/nonexist:/bin/sh\n"
    "admin:x:1024:100:System default user:/root:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/sh";  // no final line end

}  // namespace

TEST(LineMatch, PatternsFlagsAndComments)
{
    // Each row gives a single line, a pattern, SLIB_LINE_* flags and the expected 1 (match) or 0
    // (no match).
    struct Case {
        const char *line;
        const char *pattern;
        int flags;
        int expected;
    } cases[] = {
        {"a user:b\n", "user:", 0, 1},
        {"a user:b\n", "user:", SLIB_LINE_PREFIX, 0},
        {"user:x:1\n", "user:", SLIB_LINE_PREFIX, 1},
        {"allow=yes\n", "yes", SLIB_LINE_SUFFIX, 1},
        {"allow=yes", "yes", SLIB_LINE_SUFFIX, 1},  // last line without a line end
        {"es\n", "yes", SLIB_LINE_SUFFIX, 0},
        {"yes no\n", "yes", SLIB_LINE_SUFFIX, 0},
        {"a=yes\nb=no", "yes", SLIB_LINE_SUFFIX, 1},  // up to the first line feed
        {"user:yes\n", "user", SLIB_LINE_PREFIX | SLIB_LINE_SUFFIX, 1},  // prefix decides
        {"# user:x\n", "user", 0, 0},
        {"# user:x\n", "#", SLIB_LINE_PREFIX, 0},
        {"; user\n", "user", SLIB_LINE_NOCASE, 0},
        {"  # user\n", "user", 0, 1},  // only the first character makes a comment
        {"User:x\n", "user:", SLIB_LINE_PREFIX, 0},
        {"User:x\n", "uSER:", SLIB_LINE_PREFIX | SLIB_LINE_NOCASE, 1},
        {"name=straße\n", "STRASSE", SLIB_LINE_NOCASE | SLIB_LINE_SUFFIX, 1},
        {"\xff\xfe user\n", "user", SLIB_LINE_NOCASE, 0},  // invalid UTF-8: no match
        {"\xff\xfe user\n", "user", 0, 1},
        {"user\n", "\xff", SLIB_LINE_NOCASE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.pattern + " / " + std::to_string(c.flags));
        // The SCOPED_TRACE above labels any failure with the row's line, pattern and flags, since
        // the rows share one EXPECT.
        EXPECT_EQ(SLIBFileLineMatch(c.line, c.pattern, c.flags), c.expected);
    }
    // Bad arguments make the match return 0, the same as no match, so only the error code tells
    // them apart.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileLineMatch(nullptr, "a", 0), 0); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileLineMatch("a", nullptr, 0), 0); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileLineMatch("a", "a", -1), 0); }), SLIB_E_PARAM);
}

TEST_F(LineFile, GetLineCopiesTheMatchingLineWithoutItsLineEnd)
{
    put(kPasswd);
    const std::string admin = "admin:x:1024:100:System default user:/root:/bin/sh";
    char buf[128];
    // The result counts the terminating NUL: the admin line is admin.size() bytes, so the call
    // returns admin.size() + 1, and buf holds the line without its line feed.
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), "admin:", buf, sizeof buf, SLIB_LINE_PREFIX), int(admin.size()) + 1);
    EXPECT_EQ(buf, admin);
    // The commented line is skipped; the last line has no line end.
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), "guest:", buf, sizeof buf, SLIB_LINE_PREFIX), 41);
    EXPECT_STREQ(buf, "guest:x:1025:100:Guest:/nonexist:/bin/sh");
    // A buffer exactly as large as the line and its terminator is enough.
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), "admin:", buf, int(admin.size()) + 1, SLIB_LINE_PREFIX),
              int(admin.size()) + 1);
    EXPECT_EQ(buf, admin);
    // With SLIB_LINE_ALL the last match decides.
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), ":100:", buf, sizeof buf, SLIB_LINE_ALL), 41);
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), ":100:", buf, sizeof buf, 0), int(admin.size()) + 1);
    // Reading must leave the file byte for byte as written.
    EXPECT_EQ(content(), kPasswd);
}

TEST_F(LineFile, GetLineTooSmallBufferIsClearedAndFails)
{
    put(kPasswd);
    char buf[64];
    memset(buf, 'Z', sizeof buf);
    // 26 bytes are needed for the root line.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetLine(path.c_str(), "root:", buf, 25, SLIB_LINE_PREFIX), -1); }),
              SLIB_E_BUFSIZE);
    // On failure the first size bytes are zeroed rather than left holding a partial line.
    EXPECT_EQ(std::string(buf, 25), std::string(25, '\0'));
    EXPECT_EQ(buf[25], 'Z');  // nothing beyond size is touched
    // The first match fits, the last one does not: still a failure, buffer all zero.
    memset(buf, 'Z', sizeof buf);
    // "x:" matches root (26 bytes, fits in 30), admin and guest (41 bytes); SLIB_LINE_ALL picks
    // guest, so the size check applies to the last match only.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetLine(path.c_str(), "x:", buf, 30, SLIB_LINE_ALL), -1); }),
              SLIB_E_BUFSIZE);
    EXPECT_EQ(std::string(buf, 30), std::string(30, '\0'));
}

TEST_F(LineFile, GetLineErrors)
{
    put(kPasswd);
    // Initialised so the buffer handed to the failing calls is never read uninitialised.
    char buf[64] = "";
    // No match is reported as 0 with SLIB_E_NOTFOUND, not -1, unlike the parameter and open errors
    // below.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetLine(path.c_str(), "nobody:", buf, 64, SLIB_LINE_PREFIX), 0); }),
              SLIB_E_NOTFOUND);
    struct Case {
        const char *path;
        const char *pattern;
        char *buf;
        int size;
        int flags;
        int code;
    } cases[] = {
        {path.c_str(), "a", buf, 0, 0, SLIB_E_PARAM},
        {path.c_str(), "a", buf, -5, 0, SLIB_E_PARAM},
        {path.c_str(), "a", nullptr, 64, 0, SLIB_E_PARAM},
        {path.c_str(), nullptr, buf, 64, 0, SLIB_E_PARAM},
        {nullptr, "a", buf, 64, 0, SLIB_E_PARAM},
        {path.c_str(), "a", buf, 64, -1, SLIB_E_PARAM},
        {"/nonexistent/conf", "a", buf, 64, 0, SLIB_E_OPEN},
        {dir.c_str(), "a", buf, 64, 0, SLIB_E_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetLine(c.path, c.pattern, c.buf, c.size, c.flags), -1); }),
                  c.code);
    }
}

TEST_F(LineFile, AddLinePlacesTheLine)
{
    struct Case {
        const char *before;
        const char *pattern;
        int flags;
        const char *after;
    } cases[] = {
        {"a\nb1\nc\nb2\n", nullptr, 0, "new\na\nb1\nc\nb2\n"},
        {"a\nb1\nc\nb2\n", nullptr, SLIB_LINE_AFTER, "a\nb1\nc\nb2\nnew\n"},
        {"a\nb1\nc\nb2\n", "b", 0, "a\nnew\nb1\nc\nb2\n"},
        {"a\nb1\nc\nb2\n", "b", SLIB_LINE_AFTER, "a\nb1\nnew\nc\nb2\n"},
        {"a\nb1\nc\nb2\n", "b", SLIB_LINE_ALL, "a\nb1\nc\nnew\nb2\n"},
        {"a\nb1\nc\nb2\n", "b", SLIB_LINE_ALL | SLIB_LINE_AFTER, "a\nb1\nc\nb2\nnew\n"},
        {"a\nb1\nc\nb2\n", "B1", SLIB_LINE_NOCASE | SLIB_LINE_AFTER, "a\nb1\nnew\nc\nb2\n"},
        {"#b\nb\n", "b", SLIB_LINE_PREFIX, "#b\nnew\nb\n"},
        // A last line without a line end never gets the new line glued to it.
        {"a\nb", nullptr, SLIB_LINE_AFTER, "a\nb\nnew\n"},
        {"a\nb", "b", SLIB_LINE_AFTER, "a\nb\nnew\n"},
        {"a\nb", "b", 0, "a\nnew\nb"},
        {"a\nb", nullptr, 0, "new\na\nb"},
        {"", nullptr, 0, "new\n"},
        {"", nullptr, SLIB_LINE_AFTER, "new\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " / " + (c.pattern ? c.pattern : "(null)") + " / " +
                     std::to_string(c.flags));
        put(c.before);
        // Every placement returns 1, one line added.
        EXPECT_EQ(SLIBFileAddLine(path.c_str(), c.pattern, "new", c.flags), 1);
        EXPECT_EQ(content(), c.after);
        expectOnlyTarget();
    }
}

TEST_F(LineFile, AddLineWithoutMatchOrTarget)
{
    const std::string text = "a\nb\n#zz\n";
    put(text);
    // None of these flag sets find "zz": the only line holding it starts with '#', so it is a
    // comment in every case.
    for (int flags : {0, SLIB_LINE_AFTER, SLIB_LINE_ALL | SLIB_LINE_PREFIX}) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine(path.c_str(), "zz", "new", flags), 0); }),
                  SLIB_E_NOTFOUND);
        // A failed add leaves the file as it was.
        EXPECT_EQ(content(), text);
        expectOnlyTarget();
    }
    // A missing file is created holding the one line.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A missing file is created even though the pattern cannot match, unlike the existing-file
    // case above, which fails with SLIB_E_NOTFOUND.
    EXPECT_EQ(SLIBFileAddLine(path.c_str(), "zz", "first", SLIB_LINE_AFTER), 1);
    EXPECT_EQ(content(), "first\n");
    // Bad parameters, a directory, a missing directory.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine(path.c_str(), nullptr, nullptr, 0), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine(nullptr, nullptr, "x", 0), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine(path.c_str(), nullptr, "x", -2), -1); }), SLIB_E_PARAM);
    for (int flags : {0, SLIB_LINE_AFTER}) {
        // Both the prepend and append paths must fail to open a directory.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine(dir.c_str(), nullptr, "x", flags), -1); }), SLIB_E_OPEN);
    }
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileAddLine("/nonexistent/conf", nullptr, "x", 0), -1); }), SLIB_E_OPEN);
    // None of the failed calls above touched the created file.
    EXPECT_EQ(content(), "first\n");
    expectOnlyTarget();
}

TEST_F(LineFile, SetLineReplacesOrDeletesOneLine)
{
    const char *before = "k=1\nx\nk=2\nk=3";  // no final line end
    struct Case {
        const char *pattern;
        int flags;
        const char *line;
        int result;
        const char *after;
    } cases[] = {
        {"k=", SLIB_LINE_PREFIX, "k=9", 1, "k=9\nx\nk=2\nk=3"},
        {"k=", SLIB_LINE_PREFIX, nullptr, 1, "x\nk=2\nk=3"},
        {"k=", SLIB_LINE_PREFIX | SLIB_LINE_ALL, nullptr, 1, "k=1\nx\nk=2\n"},
        {"k=", SLIB_LINE_PREFIX | SLIB_LINE_ALL, "k=9", 1, "k=1\nx\nk=2\nk=9\n"},
        {"=2", SLIB_LINE_SUFFIX, "k=8", 1, "k=1\nx\nk=8\nk=3"},
        {"X", SLIB_LINE_NOCASE, nullptr, 1, "k=1\nk=2\nk=3"},
        {"zz", 0, "q", 0, "k=1\nx\nk=2\nk=3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + std::to_string(c.flags) + " / " + (c.line ? c.line : "(null)"));
        put(before);
        EXPECT_EQ(SLIBFileSetLine(path.c_str(), c.pattern, c.line, c.flags), c.result);
        EXPECT_EQ(content(), c.after);
        expectOnlyTarget();
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    // As with AddLine, a missing file is created holding just the new line.
    EXPECT_EQ(SLIBFileSetLine(path.c_str(), "k=", "k=1", 0), 1);
    EXPECT_EQ(content(), "k=1\n");
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileSetLine(path.c_str(), nullptr, "x", 0), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileSetLine(dir.c_str(), "k", "x", 0), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileSetLine(path.c_str(), "zz", "x", 0), 0); }), SLIB_E_NOTFOUND);
}

TEST_F(LineFile, ReplaceSubStr)
{
    struct Case {
        const char *before;
        const char *from;
        const char *to;
        int result;
        const char *after;
    } cases[] = {
        {"aaaa\n", "aa", "a", 2, "aa\n"},
        {"aaa", "a", "aa", 3, "aaaaaa"},  // the replacement is not scanned again
        {"x=uams_guest.so\n#uams_guest.so\nnone\n", "uams_guest.so", "uams_noguest.so", 2,
         "x=uams_noguest.so\n#uams_noguest.so\nnone\n"},
        {"a-b\nc-d\n", "-", "", 2, "ab\ncd\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        put(c.before);
        EXPECT_EQ(SLIBFileReplaceSubStr(path.c_str(), c.from, c.to), c.result);
        EXPECT_EQ(content(), c.after);
        expectOnlyTarget();
    }
    put("abc\n");
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileReplaceSubStr(path.c_str(), "zz", "y"), 0); }), SLIB_E_NOTFOUND);
    EXPECT_EQ(content(), "abc\n");
    expectOnlyTarget();
    // An empty search string is a parameter error rather than an endless match.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileReplaceSubStr(path.c_str(), "", "y"), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileReplaceSubStr(path.c_str(), "a", nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileReplaceSubStr(dir.c_str(), "a", "b"), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileReplaceSubStr((dir + "/missing").c_str(), "a", "b"), -1); }),
              SLIB_E_OPEN);
    expectOnlyTarget();
}

TEST_F(LineFile, RewritesKeepOwnerModeNulBytesAndLongLines)
{
    // 3 << 20 is 3145728 bytes, so one line is far larger than a small fixed read buffer.
    const std::string longLine(3 << 20, 'L');
    // The text also holds an embedded NUL after "a" and a line of invalid UTF-8 bytes, both of
    // which the rewrites must carry over unchanged.
    const std::string text = std::string("a\0b=1\n", 6) + longLine + "\nkey=1\n\xff\xfe\n";
    put(text, 0640);
    // The owner and group are set to values distinct from the test's own, so a rewrite that made a
    // new file under the caller's ids would fail expectKept.
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    auto expectKept = [&] {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        expectOnlyTarget();
    };
    EXPECT_EQ(SLIBFileSetLine(path.c_str(), "key=", "key=2", SLIB_LINE_PREFIX | SLIB_LINE_NOCASE), 1);
    EXPECT_EQ(content(), std::string("a\0b=1\n", 6) + longLine + "\nkey=2\n\xff\xfe\n");
    expectKept();
    EXPECT_EQ(SLIBFileAddLine(path.c_str(), "key=", "new", SLIB_LINE_AFTER), 1);
    // Replaces text after the embedded NUL, so the search must not stop at that byte.
    EXPECT_EQ(SLIBFileReplaceSubStr(path.c_str(), "b=1", "b=2"), 1);
    EXPECT_EQ(content(), std::string("a\0b=2\n", 6) + longLine + "\nkey=2\nnew\n\xff\xfe\n");
    expectKept();

    // Exactly the line plus its terminator; GetLine returns buf.size(), that is 3145729.
    std::vector<char> buf(longLine.size() + 1);
    EXPECT_EQ(SLIBFileGetLine(path.c_str(), "LLL", buf.data(), int(buf.size()), SLIB_LINE_PREFIX),
              int(buf.size()));
    EXPECT_EQ(std::string(buf.data()), longLine);
}

TEST_F(LineFile, RemoveUnlinksTheFile)
{
    put("x\n");
    SLIBFileRemove(path.c_str());
    EXPECT_FALSE(fileExists(path));
    SLIBFileRemove(path.c_str());  // already gone: ignored
    // A null path sets SLIB_E_PARAM even though remove returns nothing.
    EXPECT_EQ(codeOf([] { SLIBFileRemove(nullptr); }), SLIB_E_PARAM);
}

TEST_F(LineFile, LineEndsInsideNewTextAreRefused)
{
    // Each would add a line of its own choosing, such as a second account with uid 0.
    const std::string text = "root:x:0:0::/root:/bin/sh\nuser:x:1000:100::/home/user:/bin/sh\n";
    put(text);
    const char *p = path.c_str();
    // The new text carries a line feed, so written out it would become two lines, the second one
    // with uid 0.
    const char *evil = "user:x:1000:100::/home/user:/bin/sh\nevil:x:0:0::/:/bin/sh";
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"SLIBFileSetLine", [&] { return SLIBFileSetLine(p, "user:", evil, SLIB_LINE_PREFIX); }},
        {"SLIBFileAddLine", [&] { return SLIBFileAddLine(p, "user:", evil, SLIB_LINE_AFTER); }},
        {"SLIBFileAddLine appending", [&] { return SLIBFileAddLine(p, nullptr, evil, SLIB_LINE_AFTER); }},
        {"SLIBFileReplaceSubStr", [&] { return SLIBFileReplaceSubStr(p, "/home/user:/bin/sh", "/bin/sh\nevil:x:0:0::/:/bin/sh"); }},
    };
    for (const Case &c : cases) {
        // Each call must fail with SLIB_E_PARAM before writing anything, which content() checks
        // afterwards.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(c.call(), -1) << c.what; }), SLIB_E_PARAM) << c.what;
    }
    EXPECT_EQ(content(), text);
    expectOnlyTarget();
}

TEST_F(LineFile, FifoInPlaceOfTheFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // In a child that an alarm ends, so that a reader that blocks fails instead of hanging.
    EXPECT_EQ(runInChild([&] {
        // If an open blocks on the FIFO, the alarm ends the child after 10 seconds and runInChild
        // does not see 0.
        alarm(10);
        char buf[64];
        const char *p = path.c_str();
        // Distinct return codes 1 to 3 show which call failed to refuse the FIFO with SLIB_E_OPEN.
        if (SLIBFileGetLine(p, "x", buf, sizeof buf, 0) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 1;
        if (SLIBFileAddLine(p, nullptr, "x", SLIB_LINE_AFTER) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 2;
        if (SLIBFileSetLine(p, "x", "y", 0) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 3;
        return 0;
    }), 0);
}
