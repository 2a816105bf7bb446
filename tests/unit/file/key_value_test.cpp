/*
 * Checks the key/value settings files: the line grammar that decides which line assigns a key, the
 * readers that fetch one value, a yes/no check or many keys into a hash, and the writers that
 * replace, append or remove keys. Writers are expected to leave nothing beside the target, keep
 * its owner and mode, refuse bad input before changing anything, and write through a symbolic link
 * to the file it names. The settings-file wrappers add the shared lock and the quoted format on
 * top of the same functions. Most tests work in a fresh directory, so any stray file beside the
 * target shows up.
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>
#include <zolt/unicode.h>

#include "test_support.h"

using namespace zolt::test;
using namespace std::string_literals;

namespace {

// A key/value file alone in a fresh directory, so that anything left beside it shows.
struct Fixture {
    // A new temporary directory per fixture; path is the only file the tests expect to find in it.
    std::string dir = makeTempDir();
    std::string path = dir + "/f.conf";
    explicit Fixture(const std::string &content) { writeFile(path, content); }
    // Used where the test needs the file to be missing, or needs to put something else at path.
    Fixture() = default;
    std::string content() const { return readFile(path); }
    std::vector<std::string> entries() const { return listDir(dir); }
};

// What entries() must return after any call that should leave nothing beside the file.
const std::vector<std::string> kOnlyTheFile = {"f.conf"};

// A directory that cannot be written inside the appliance: the one the test program was
// started from is bound read-only.
std::string readOnlyDir()
{
    // Resolves the running program through /proc/self/exe and returns its directory, or an empty
    // string when the link cannot be read; one byte of the buffer is kept for the NUL, which
    // readlink does not add.
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "";
    std::string dir = exe;
    return dir.substr(0, dir.rfind('/'));
}

struct stat statOf(const std::string &path)
{
    // Zeroed first, so a failed stat reads as inode 0 and mode 0 instead of leftover stack bytes.
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The line grammar

TEST(KeyValueGrammar, LineKeyMatch)
{
    struct Case {
        std::string line;
        const char *key;
        int match;
        std::string cut;  // the line after the call, up to its first NUL
    } cases[] = {
        {"k=v\n", "k", 1, "k"},
        {"  k\t= v", "k", 1, "  k\t"},
        {"\"k\" = \"v\"", "k", 1, "\"k\" "},
        {"==k=v", "k", 1, "==k"},  // leading "=" skipped: the key part is k
        {"k\n", "k", 1, "k\n"},    // no "=": the whole trimmed line is the key part
        {"k", "k", 1, "k"},
        {"#k=v", "k", 0, "#k=v"},
        {";k=v", "k", 0, ";k=v"},
        {"  #k=v", "k", 0, "  #k"},  // not a comment, but its key part is "#k"
        {"  #k=v", "#k", 1, "  #k"},
        {"K=v", "k", 0, "K"},
        {"kk=v", "k", 0, "kk"},
        {"a=k", "k", 0, "a"},
        {"\"k=v\"", "k", 0, "\"k"},
        {"\"k\"\"=v", "k\"", 1, "\"k\"\""},  // one pair of quotes only: inner ones stay
        {"  =v", "", 0, "  "},            // a key part of blanks assigns no key
        {"\n", "", 0, "\n"},
        {"k\xff=\xfe", "k\xff", 1, "k\xff"},
        {"\"a=v", "\"a", 1, "\"a"},      // a key that begins with a quote
        {"= \t\"k\"=v", "k", 1, "= \t\"k\""},
        {"= =k=v", "k", 0, "= "},
        {"k\0=v"s, "k", 1, "k"},          // the text ends at the NUL: no "="
    };
    const std::string dir = makeTempDir();
    for (const Case &c : cases) {
        // A copy, because the call writes a NUL into the line to cut off its key part, which is
        // what the cut column records.
        std::string copy = c.line;
        EXPECT_EQ(SLIBFileLineKeyMatch(copy.data(), c.key), c.match) << c.line;
        // c_str() stops at the first NUL, so this compares only the key part that the cut left.
        EXPECT_EQ(std::string(copy.c_str()), c.cut) << c.line;
        // The file functions, which pass over most lines with a quicker test, agree.
        writeFile(dir + "/f.conf", c.line);
        // For a one-line file the number of removed lines equals the match result, 1 or 0.
        EXPECT_EQ(SLIBFileRemoveKey((dir + "/f.conf").c_str(), c.key), c.match) << c.line;
    }
    char line[] = "k=v";
    // A null line is no match and sets SLIB_E_PARAM; a null key also gives 0.
    EXPECT_EQ(SLIBFileLineKeyMatch(nullptr, "k"), 0);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SLIBFileLineKeyMatch(line, nullptr), 0);
}

// ---------------------------------------------------------------------------------------
// Reading

TEST(KeyValueRead, GetKeyValueFollowsTheGrammar)
{
    // The adjacent literals join into one, and the s suffix on one piece makes the whole of it a
    // std::string, so the NUL inside the nul line is kept.
    Fixture f("plain=enu\n"
              " spaced = enu \t\r\n"
              "quoted=\"enu\"\n"
              "\"qkey\"=enu\n"
              "empty=\n"
              "twoquotes=\"\"\n"
              "blanks=   \n"
              "#commented=x\n"
              "  #indented=x\n"
              ";semi=x\n"
              "eqs= a=b=c\n"
              "dup=first\n"
              "dup=second\n"
              "nokey\n"
              "inner=\"a\"b\"\n"
              "==lead=v\n"
              "bytes=\xff\xfe\x80\n"
              "nul=ab\0cd\n"s
              "last=end");  // no line end
    // result is the length of the value plus its NUL, as copied into buf: "enu" gives 4, "a=b=c"
    // gives 6, and "ab\0cd" gives 3 because the value ends at the NUL; 0 means not found.
    struct Case {
        const char *key;
        int result;
        const char *value;
    } cases[] = {
        {"plain", 4, "enu"},   {"spaced", 4, "enu"},     {"quoted", 4, "enu"},      {"qkey", 4, "enu"},
        {"empty", 0, nullptr}, {"twoquotes", 1, ""},     {"blanks", 1, ""},         {"commented", 0, nullptr},
        {"#commented", 0, nullptr}, {"#indented", 2, "x"}, {"indented", 0, nullptr}, {"semi", 0, nullptr},
        {"eqs", 6, "a=b=c"},   {"dup", 6, "first"},      {"nokey", 0, nullptr},     {"inner", 4, "a\"b"},
        {"lead", 2, "v"},      {"bytes", 4, "\xff\xfe\x80"}, {"nul", 3, "ab"},      {"last", 4, "end"},
        {"absent", 0, nullptr}, {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        char buf[64];
        // Filled with Z, so a lookup that finds nothing can be seen to leave buf untouched.
        memset(buf, 'Z', sizeof buf);
        // Cleared per case, so that SLIB_E_NOTFOUND, where it is checked, comes from this call.
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), c.key, buf, sizeof buf, 0), c.result) << c.key;
        // A bare "empty=" counts as absent, while two quotes or only blanks after "=" give an
        // empty value with result 1.
        if (c.value) {
            EXPECT_STREQ(buf, c.value) << c.key;
        } else {
            EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOTFOUND) << c.key;
            EXPECT_EQ(buf[0], 'Z') << c.key;
        }
    }
    // Reading creates nothing beside the file.
    EXPECT_EQ(f.entries(), kOnlyTheFile);
}

TEST(KeyValueRead, BufferRules)
{
    Fixture f("a=\"abcd\"\n");
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // "abcd" needs 5 bytes with its NUL, so a 4-byte buffer fails with SLIB_E_BUFSIZE and no byte
    // of buf is written.
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "a", buf, 4, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_EQ(std::string(buf, 8), "ZZZZZZZZ");
    // With exactly 5 bytes the value and its NUL fit, and byte 5 stays Z.
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "a", buf, 5, 0), 5);
    EXPECT_EQ(std::string(buf, 6), "abcd\0Z"s);
    // A null buffer with size 0 asks only for the size, and 5 is returned.
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "a", nullptr, 0, 0), 5);  // the size it needs
    // A real buffer of size 0 is too small; it is not a size query.
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "a", buf, 0, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);

    struct Bad {
        const char *path, *key;
        char *buf;
        int size, flags;
    } bad[] = {
        {nullptr, "a", buf, 8, 0}, {f.path.c_str(), nullptr, buf, 8, 0}, {f.path.c_str(), "a", nullptr, 8, 0},
        {f.path.c_str(), "a", buf, -1, 0}, {f.path.c_str(), "a", buf, 8, -1},
    };
    // Each null pointer, a negative size and negative flags are parameter errors.
    for (const Bad &b : bad) {
        EXPECT_EQ(SLIBFileGetKeyValue(b.path, b.key, b.buf, b.size, b.flags), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    // Missing files and directories are open failures.
    for (const std::string &path : {f.dir + "/missing", f.dir}) {
        // A missing file and a directory in its place both fail as open errors.
        EXPECT_EQ(SLIBFileGetKeyValue(path.c_str(), "a", buf, sizeof buf, 0), -1) << path;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN) << path;
    }
}

// Flags bit 0: every matching line is read and the last one that gives a value decides;
// a matching line with nothing after "=" (or no "=") does not undo an earlier value.
TEST(KeyValueRead, LastMatchFlag)
{
    struct Case {
        const char *content;
        int first, last;
        const char *lastValue;
    } cases[] = {
        {"k=one\nk=two\n", 4, 4, "two"},
        {"k=one\nk=\nk\n", 4, 4, "one"},
        {"k=\nk=x\n", 0, 2, "x"},  // without the flag the first line decides: no value
        {"k\nk=\n", 0, 0, nullptr},
        {"k=one\n#k=two\n k = \"\" \n", 4, 1, ""},
    };
    // first is the result without the flag and last is the result with flag 1; in the last case
    // the quoted empty value on the third line overrides "one" with result 1, while the #k line
    // does not match.
    for (const Case &c : cases) {
        Fixture f(c.content);
        // Starts empty, so the cases without lastValue still have a defined buffer.
        char buf[16] = "";
        EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "k", buf, sizeof buf, 0), c.first) << c.content;
        EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "k", buf, sizeof buf, 1), c.last) << c.content;
        if (c.lastValue) {
            EXPECT_STREQ(buf, c.lastValue) << c.content;
        }
    }
    // A later value that does not fit leaves buf as it was, also after an earlier one fitted.
    Fixture f("k=ab\nk=abcdefgh\n");
    char buf[4] = {'Z', 'Z', 'Z', 'Z'};
    // "ab" fits in 4 bytes but "abcdefgh" needs 9, so the call fails with SLIB_E_BUFSIZE and buf
    // keeps its four Zs rather than the earlier "ab".
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "k", buf, sizeof buf, 1), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_EQ(std::string(buf, 4), "ZZZZ");
}

TEST(KeyValueRead, CheckKeyValue)
{
    Fixture f("on=YES\noff=no\nempty=\n");
    struct Case {
        const char *path, *key, *expected;
        // ifMissing, 7 here, is what the call returns when the key has no value; a missing file or
        // a null argument gives 0 instead.
        int ifMissing, result;
    } cases[] = {
        {f.path.c_str(), "on", "yes", 7, 1},     {f.path.c_str(), "on", "Yes", 7, 1},
        {f.path.c_str(), "off", "yes", 7, 0},    {f.path.c_str(), "absent", "yes", 7, 7},
        {f.path.c_str(), "empty", "", 7, 7},     {"/nonexistent", "on", "yes", 7, 0},
        {nullptr, "on", "yes", 7, 0},            {f.path.c_str(), nullptr, "yes", 7, 0},
        {f.path.c_str(), "on", nullptr, 7, 0},
    };
    // Values compare without regard to case, so YES matches both yes and Yes; an empty value
    // counts as missing and gives 7.
    for (const Case &c : cases)
        EXPECT_EQ(SLIBFileCheckKeyValue(c.path, c.key, c.expected, c.ifMissing), c.result)
            << (c.key ? c.key : "(null)");
}

TEST(KeyValueRead, GetKeys)
{
    Fixture f("a=1\n"
              "b=first\n"
              "#c=3\n"
              "  d = \"4\" \n"
              "noval\n"
              "e=\n"
              "=f=6\n"
              "b=second\n"
              " =blank\n");
    {
        zolt::SzHashOwner h = hashOf({});
        // Without a wanted list five keys are read: a, b, d, e and f. b takes its later value, f
        // comes from the line with a leading "=", and the comment, the line without "=" and the
        // blank key are skipped.
        EXPECT_EQ(SLIBFileGetKeys(f.path.c_str(), nullptr, h.addr(), "="), 5);
        const std::pair<const char *, const char *> expected[] = {
            {"a", "1"}, {"b", "second"}, {"d", "4"}, {"e", ""}, {"f", "6"}, {"#c", nullptr}, {"noval", nullptr}};
        for (auto &[k, v] : expected) {
            if (v) {
                EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), k), v) << k;
            } else {
                EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), k), nullptr) << k;
            }
        }
    }
    {
        zolt::SzHashOwner h = hashOf({});
        zolt::SzListOwner wanted = listOf({"b", "a", "zz"});
        // With a wanted list only the listed keys that exist are read, 2 of the 3, and b keeps its
        // first value, "first".
        EXPECT_EQ(SLIBFileGetKeys(f.path.c_str(), wanted.get(), h.addr(), "="), 2);
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "b"), "first");
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "a"), "1");
        EXPECT_EQ(SzSLIBSzHashGetValue(h.get(), "d"), nullptr);
        EXPECT_EQ(wanted.get()->nItem, 3);  // the caller's list is left alone
    }
    {
        zolt::SzHashOwner h = hashOf({{"old", "kept"}});
        zolt::SzListOwner none = listOf({});
        // An empty list reads every key. The result is 6 here, where the hash already held old
        // before the file's five keys, and old is kept.
        EXPECT_EQ(SLIBFileGetKeys(f.path.c_str(), none.get(), h.addr(), "="), 6);  // empty list: every key
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "old"), "kept");
    }
    {
        Fixture g("x: 1\ny=2\n");
        zolt::SzHashOwner h = hashOf({});
        // Each character of the separator string can split key from value, and the blanks around
        // both are trimmed.
        EXPECT_EQ(SLIBFileGetKeys(g.path.c_str(), nullptr, h.addr(), ":="), 2);
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "x"), "1");
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.get(), "y"), "2");
    }
    zolt::SzHashOwner h = hashOf({});
    // A hash pointer that is itself null, used by the call at the end.
    SLIBSzHash *none = nullptr;
    // A directory is refused as an open failure, just like a missing file.
    EXPECT_EQ(SLIBFileGetKeys(f.dir.c_str(), nullptr, h.addr(), "="), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
    EXPECT_EQ(SLIBFileGetKeys((f.dir + "/missing").c_str(), nullptr, h.addr(), "="), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
    // Unary + turns each capture-less lambda into a plain function pointer, so the braced list has
    // a single element type; the three cases are a null separator, a null hash address and a null
    // path.
    for (auto call : {+[](const char *p, SLIBSzHash **hh) { return SLIBFileGetKeys(p, nullptr, hh, nullptr); },
                      +[](const char *p, SLIBSzHash **) { return SLIBFileGetKeys(p, nullptr, nullptr, "="); },
                      +[](const char *, SLIBSzHash **hh) { return SLIBFileGetKeys(nullptr, nullptr, hh, "="); }}) {
        EXPECT_EQ(call(f.path.c_str(), h.addr()), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    }
    // The hash address is valid but points to a null hash, which is also a parameter error.
    EXPECT_EQ(SLIBFileGetKeys(f.path.c_str(), nullptr, &none, "="), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

// ---------------------------------------------------------------------------------------
// Writing one key

TEST(KeyValueWrite, SetKeyValueRewritesExactly)
{
    struct Case {
        std::string before;
        const char *key, *value, *format;
        std::string after;
    } cases[] = {
        {" k = \"1\"\n", "k", "2", SLIB_KV_FORMAT_ZOLTINFO, " k =\"2\"\n"},  // key text kept as it stood
        {"\"k\"=1\n", "k", "9", nullptr, "\"k\"=9\n"},
        {"k=1\nx=0\nk=2\nk\n", "k", "9", nullptr, "k=9\nx=0\n"},  // later lines for k dropped
        {"a=1\n", "k", "9", nullptr, "a=1\nk=9\n"},
        {"a=1", "k", "9", nullptr, "a=1\nk=9\n"},  // never glued to a last line without "\n"
        {"a=1\nk=1", "k", "9", nullptr, "a=1\nk=9\n"},
        {"", "k", "9", nullptr, "k=9\n"},
        {"#k=1\n;k=1\n", "k", "9", nullptr, "#k=1\n;k=1\nk=9\n"},
        {"  #k=1\n", "k", "9", nullptr, "  #k=1\nk=9\n"},
        {"k\n", "k", "9", nullptr, "k=9\n"},
        {"=k=1\n", "k", "9", nullptr, "=k=9\n"},
        {"a=x\0y\nk=1\n"s, "k", "9", nullptr, "a=x\0y\nk=9\n"s},  // other bytes copied as they are
        {"a=\xff\xfe\r\nk=1\r\n", "k", "\xc3\x28", nullptr, "a=\xff\xfe\r\nk=\xc3\x28\n"},
        {"k=1\na=1\n", "k", "9", "%s: %s", "k: 9\na=1\n"},  // a format without "\n" glues nothing
        {"a=1\n", "k", "50%", "%s=\"%s\"%%\n", "a=1\nk=\"50%\"%\n"},
        {"k=1\n", "k", "", nullptr, "k=\n"},
    };
    for (const Case &c : cases) {
        Fixture f(c.before);
        // Each rewrite returns 1. A key's first line is rewritten in place, its later lines are
        // dropped, and a missing key is appended on a line of its own. Other lines, NULs and bytes
        // of any value are copied as they are, while a rewritten CRLF line ends in a bare line
        // end.
        EXPECT_EQ(SLIBFileSetKeyValue(f.path.c_str(), c.key, c.value, c.format), 1) << c.before;
        EXPECT_EQ(f.content(), c.after) << c.before;
        EXPECT_EQ(f.entries(), kOnlyTheFile) << c.before;
    }
}

TEST(KeyValueWrite, SetKeyValueOnAMissingFileCreatesOneLine)
{
    Fixture f;
    // Under umask 027 a created file gets 0666 with 027 cleared, which is 0640; the umask is set
    // back to 022 at the end.
    umask(027);
    EXPECT_EQ(SLIBFileSetKeyValue(f.path.c_str(), "k", "v", nullptr), 1);
    EXPECT_EQ(f.content(), "k=v\n");
    EXPECT_EQ(statOf(f.path).st_mode & 07777, 0640u);  // the process's default permissions
    EXPECT_EQ(f.entries(), kOnlyTheFile);
    umask(022);
}

TEST(KeyValueWrite, MegabyteLines)
{
    // Lines of 3 MiB around a 2 MiB value, so no fixed-size line buffer can hold them; the last
    // big line has no line end.
    const std::string big(3 << 20, 'x');
    const std::string value(2 << 20, 'v');
    Fixture f("long=" + big + "\nk=1\n" + big);
    EXPECT_EQ(SLIBFileSetKeyValue(f.path.c_str(), "k", value.c_str(), nullptr), 1);
    // (Compared as booleans: a failure would print megabytes.)
    EXPECT_TRUE(f.content() == "long=" + big + "\nk=" + value + "\n" + big);
    std::string buf(value.size() + 1, '\0');
    // The result is the value length plus its NUL, 2 MiB + 1, cast because sizes are int.
    EXPECT_EQ(SLIBFileGetKeyValue(f.path.c_str(), "k", buf.data(), static_cast<int>(buf.size()), 0),
              static_cast<int>(value.size() + 1));
    EXPECT_TRUE(buf.c_str() == value);
    // Removing the first line drops it together with its line end and leaves the unterminated tail
    // as it was.
    EXPECT_EQ(SLIBFileRemoveKey(f.path.c_str(), "long"), 1);
    EXPECT_TRUE(f.content() == "k=" + value + "\n" + big);
    EXPECT_EQ(f.entries(), kOnlyTheFile);
}

TEST(KeyValueWrite, OwnerAndModeAreKept)
{
    using Writer = int (*)(const char *);
    const Writer writers[] = {
        [](const char *p) { return SLIBFileSetKeyValue(p, "k", "2", nullptr); },
        [](const char *p) { return SLIBFileRemoveKey(p, "k"); },
        [](const char *p) {
            zolt::SzHashOwner set = hashOf({{"k", "3"}, {"n", "4"}});
            return SLIBFileSetKeys(p, set.get(), nullptr, nullptr);
        },
    };
    for (const Writer write : writers) {
        Fixture f("k=1\n");
        // An owner and group other than the test's own; a rewrite must carry them over, along with
        // the mode 0640.
        ASSERT_EQ(chown(f.path.c_str(), 1234, 5678), 0);
        ASSERT_EQ(chmod(f.path.c_str(), 0640), 0);
        // Each writer (set, remove, set keys) returns a positive count on success.
        EXPECT_GT(write(f.path.c_str()), 0);
        struct stat st = statOf(f.path);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(f.entries(), kOnlyTheFile);
    }
}

TEST(KeyValueWrite, RemoveKey)
{
    struct Case {
        std::string before;
        const char *key;
        int result;
        std::string after;
    } cases[] = {
        {"k=1\na=2\n k = 3\nk\n#k=4\n", "k", 3, "a=2\n#k=4\n"},
        {"a=1\nk=2", "k", 1, "a=1\n"},
        {"a=1\nb=2", "a", 1, "b=2"},  // the last line keeps its missing line end
        {"k=1\n", "k", 1, ""},
    };
    for (const Case &c : cases) {
        Fixture f(c.before);
        // The result counts removed lines: in the first case k=1, " k = 3" and the bare k, 3 in
        // all, while #k stays because it is a comment.
        EXPECT_EQ(SLIBFileRemoveKey(f.path.c_str(), c.key), c.result) << c.before;
        EXPECT_EQ(f.content(), c.after) << c.before;
        EXPECT_EQ(f.entries(), kOnlyTheFile) << c.before;
    }

    // Nothing to remove: the very same file stays, and no temporary file.
    Fixture f("a=1\n#k=1\n");
    // The inode is recorded, so the check below shows that the file was not replaced when nothing
    // matched.
    const ino_t inode = statOf(f.path).st_ino;
    EXPECT_EQ(SLIBFileRemoveKey(f.path.c_str(), "k"), 0);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOTFOUND);
    EXPECT_EQ(f.content(), "a=1\n#k=1\n");
    EXPECT_EQ(statOf(f.path).st_ino, inode);
    EXPECT_EQ(f.entries(), kOnlyTheFile);

    // A file that cannot be opened adds no code of its own.
    SLIBErrorSet(SLIB_E_EXEC);
    // SLIB_E_EXEC was set just before and survives, so the open failure sets no code of its own.
    EXPECT_EQ(SLIBFileRemoveKey((f.dir + "/missing").c_str(), "k"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_EXEC);
    EXPECT_EQ(f.entries(), kOnlyTheFile);
}

// Every writer refuses what it cannot do, and leaves the target as it was.
TEST(KeyValueWrite, FailuresLeaveTheTargetAlone)
{
    Fixture f("k=1\nother=2\n");
    const std::string before = f.content();
    const ino_t inode = statOf(f.path).st_ino;
    const char *p = f.path.c_str();
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"null path", [&] { return SLIBFileSetKeyValue(nullptr, "k", "v", nullptr); }},
        {"null key", [&] { return SLIBFileSetKeyValue(p, nullptr, "v", nullptr); }},
        {"null value", [&] { return SLIBFileSetKeyValue(p, "k", nullptr, nullptr); }},
        {"empty key", [&] { return SLIBFileSetKeyValue(p, "", "v", nullptr); }},
        {"key with =", [&] { return SLIBFileSetKeyValue(p, "k=x", "v", nullptr); }},
        {"key with line end", [&] { return SLIBFileSetKeyValue(p, "k\nx", "v", nullptr); }},
        {"key with blanks", [&] { return SLIBFileSetKeyValue(p, " k", "v", nullptr); }},
        {"quoted key", [&] { return SLIBFileSetKeyValue(p, "\"k\"", "v", nullptr); }},
        {"value with line end", [&] { return SLIBFileSetKeyValue(p, "k", "v\nother=9", nullptr); }},
        {"format %d", [&] { return SLIBFileSetKeyValue(p, "k", "v", "%s=%d\n"); }},
        {"format with one %s", [&] { return SLIBFileSetKeyValue(p, "k", "v", "%s\n"); }},
        {"format with three %s", [&] { return SLIBFileSetKeyValue(p, "k", "v", "%s=%s%s\n"); }},
        {"remove null key", [&] { return SLIBFileRemoveKey(p, nullptr); }},
        {"remove null path", [&] { return SLIBFileRemoveKey(nullptr, "k"); }},
        {"set keys null set", [&] { return SLIBFileSetKeys(p, nullptr, nullptr, nullptr); }},
        {"set keys bad format", [&] {
             zolt::SzHashOwner set = hashOf({{"k", "2"}});
             return SLIBFileSetKeys(p, set.get(), nullptr, "%s=%n\n");
         }},
        {"set keys value with line end", [&] {
             zolt::SzHashOwner set = hashOf({{"k", "a\nb=c"}});
             return SLIBFileSetKeys(p, set.get(), nullptr, nullptr);
         }},
        {"set keys appending a key with blanks", [&] {
             // k alone would be valid, but the blank in " n" makes the whole call fail, so k=2 is
             // not written either.
             zolt::SzHashOwner set = hashOf({{"k", "2"}, {" n", "2"}});
             return SLIBFileSetKeys(p, set.get(), nullptr, nullptr);
         }},
    };
    // Cleared per case; each call must fail with SLIB_E_PARAM before the file changes. Keys must
    // be non-empty, unquoted, and free of blanks, "=" and line ends; formats need exactly two %s
    // and no other conversion; values may not hold a line end.
    for (const Case &c : cases) {
        SLIBErrorSet(0);
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << c.what;
        EXPECT_EQ(f.content(), before) << c.what;
    }
    // The inode is the same, so no failed call replaced the file.
    EXPECT_EQ(statOf(f.path).st_ino, inode);
    EXPECT_EQ(f.entries(), kOnlyTheFile);

    // A directory given as the file, and a directory that does not exist.
    const std::string sub = f.dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string nowhere = f.dir + "/none/f.conf";
    // A directory in place of the file and a file in a missing directory both fail as open errors,
    // for both writers.
    for (const std::string &target : {sub, nowhere}) {
        zolt::SzHashOwner set = hashOf({{"k", "2"}});
        for (int result : {SLIBFileSetKeyValue(target.c_str(), "k", "v", nullptr),
                           SLIBFileSetKeys(target.c_str(), set.get(), nullptr, nullptr)}) {
            EXPECT_EQ(result, -1) << target;
            EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN) << target;
        }
    }
    EXPECT_EQ(SLIBFileRemoveKey(sub.c_str(), "k"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
    // Nothing was created inside the directory that was given as the file.
    EXPECT_TRUE(listDir(sub).empty());
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"f.conf", "sub"}));
}

// On a read-only file system the temporary file cannot be made beside the target.
TEST(KeyValueWrite, ReadOnlyFileSystem)
{
    // Relies on the program's directory being read-only. The cmake file there serves as an
    // existing target, and the test is skipped when that file is absent.
    const std::string dir = readOnlyDir();
    const std::string existing = dir + "/CTestTestfile.cmake";
    if (!fileExists(existing)) GTEST_SKIP() << "no file to try in " << dir;
    const std::string missing = dir + "/kv-missing.conf";
    const std::string before = readFile(existing);
    const std::vector<std::string> entries = listDir(dir);
    const std::function<int()> calls[] = {
        [&] { return SLIBFileSetKeyValue(missing.c_str(), "k", "v", nullptr); },
        [&] { return SLIBFileSetKeyValue(existing.c_str(), "k", "v", nullptr); },
        [&] { return SLIBFileRemoveKey(existing.c_str(), "k"); },
        [&] {
            zolt::SzHashOwner set = hashOf({{"k", "2"}});
            return SLIBFileSetKeys(existing.c_str(), set.get(), nullptr, nullptr);
        },
        [&] {
            zolt::SzHashOwner set = hashOf({{"k", "2"}});
            return SLIBFileSetKeys(missing.c_str(), set.get(), nullptr, nullptr);
        },
        [&] { return SLIBFileSetKeyValue("/proc/version", "k", "v", nullptr); },
    };
    // Creating, rewriting and removing all fail with SLIB_E_OPEN, /proc/version included, and the
    // directory listing is unchanged afterwards.
    for (const auto &call : calls) {
        SLIBErrorSet(0);
        EXPECT_EQ(call(), -1);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
    }
    EXPECT_EQ(readFile(existing), before);
    EXPECT_EQ(listDir(dir), entries);
}

// ---------------------------------------------------------------------------------------
// Writing many keys

TEST(KeyValueKeys, SetKeys)
{
    struct Case {
        std::string before;
        KeyValues set, remove;
        const char *format;
        int result;
        std::string after;
    } cases[] = {
        // The first line of a key is replaced, later ones are kept.
        {"a=1\nb=2\nb=3\n", {{"b", "9"}}, {}, nullptr, 1, "a=1\nb=9\nb=3\n"},
        {"a=1\nb=2\n", {{"b", "9"}}, {{"a", ""}}, nullptr, 2, "b=9\n"},
        {"a=1\na=2\n", {}, {{"a", ""}}, nullptr, 1, "a=2\n"},
        // Replaced lines are written from the trimmed key.
        {" \"b\" = \"2\" \n", {{"b", "9"}}, {}, SLIB_KV_FORMAT_ZOLTINFO, 1, "b=\"9\"\n"},
        // Comments, also after blanks, blank lines and lines without a key are copied.
        {"#b=1\n  ;b=1\n\n  \n=\n", {{"b", "9"}}, {}, nullptr, 1, "#b=1\n  ;b=1\n\n  \n=\nb=9\n"},
        {"a=1", {{"b", "9"}}, {}, nullptr, 1, "a=1\nb=9\n"},
        {"b", {{"b", "9"}}, {}, nullptr, 1, "b=9\n"},
        {"a=1\n", {{"", "x"}}, {}, nullptr, 0, "a=1\n"},  // an empty key is not appended
        {"a=\xff\0z\n"s, {{"b", "9"}}, {}, nullptr, 1, "a=\xff\0z\nb=9\n"s},
    };
    for (const Case &c : cases) {
        Fixture f(c.before);
        zolt::SzHashOwner set = hashOf(c.set), remove = hashOf(c.remove);
        // result counts the keys handled. Unlike SetKeyValue, SetKeys replaces only a key's first
        // line and keeps the later ones, and a remove key drops only its first line, so "a=1",
        // "a=2" keeps a=2.
        EXPECT_EQ(SLIBFileSetKeys(f.path.c_str(), set.get(), remove.get(), c.format), c.result) << c.before;
        EXPECT_EQ(f.content(), c.after) << c.before;
        EXPECT_EQ(f.entries(), kOnlyTheFile) << c.before;
    }

    // A line whose key and value are both quoted is found, not shadowed by an added line.
    Fixture quoted("\"k\"=\"1\"\n");
    zolt::SzHashOwner set = hashOf({{"k", "2"}});
    // A line with both key and value in quotes still matches k, so it is replaced rather than
    // having a second k appended.
    EXPECT_EQ(SLIBFileSetKeys(quoted.path.c_str(), set.get(), nullptr, SLIB_KV_FORMAT_ZOLTINFO), 1);
    EXPECT_EQ(quoted.content(), "k=\"2\"\n");

    // Handled keys leave the hashes; added ones stay in set.
    Fixture f("a=1\nb=2\n");
    zolt::SzHashOwner set2 = hashOf({{"a", "5"}, {"n", "6"}}), remove = hashOf({{"b", ""}, {"z", ""}});
    // 3 keys are handled: a is replaced, b is removed and n is appended; z does not occur in the
    // file.
    EXPECT_EQ(SLIBFileSetKeys(f.path.c_str(), set2.get(), remove.get(), nullptr), 3);
    EXPECT_EQ(f.content(), "a=5\nn=6\n");
    // a and b, which were met in the file, are taken out of their hashes; n, which was appended,
    // stays, and so does z, which was never met.
    EXPECT_EQ(SzSLIBSzHashGetValue(set2.get(), "a"), nullptr);
    EXPECT_STREQ(SzSLIBSzHashGetValue(set2.get(), "n"), "6");
    EXPECT_EQ(SzSLIBSzHashGetValue(remove.get(), "b"), nullptr);
    EXPECT_NE(SzSLIBSzHashGetValue(remove.get(), "z"), nullptr);
}

TEST(KeyValueKeys, SetKeysCreatesAMissingFile)
{
    Fixture f;
    // Unlike SetKeyValue, the created file gets 0644 whatever the umask, 077 here, and belongs to
    // the effective user.
    umask(077);
    zolt::SzHashOwner set = hashOf({{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(SLIBFileSetKeys(f.path.c_str(), set.get(), nullptr, nullptr), 2);
    const std::string content = f.content();
    // Hash order decides the order of the appended lines, so both orders are accepted.
    EXPECT_TRUE(content == "a=1\nb=2\n" || content == "b=2\na=1\n") << content;
    struct stat st = statOf(f.path);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(f.entries(), kOnlyTheFile);
    umask(022);
}

TEST(KeyValueKeys, LineStep)
{
    struct Case {
        const char *line;
        int result;
        const char *written;
    } cases[] = {
        {"", 0, ""},          {"  \n", 0, ""},        {"#s=1\n", 0, ""}, {"  ;s=1\n", 0, ""},
        {"=\n", 0, ""},       {"other=1\n", 0, ""},   {"r=1\n", 1, ""},  {" s = \"1\"\n", 1, "s=v\n"},
    };
    // A fresh set and remove per case, since a handled key leaves its hash.
    for (const Case &c : cases) {
        zolt::SzHashOwner set = hashOf({{"s", "v"}}), remove = hashOf({{"r", ""}});
        // An anonymous temporary file catches whatever the line step writes.
        FILE *out = tmpfile();
        ASSERT_NE(out, nullptr);
        // Returns 1 when the line's key is in set or remove and 0 otherwise. Only a set key writes
        // a line, rebuilt from the trimmed key with the default format; removed and untouched
        // lines write nothing.
        EXPECT_EQ(SLIBILineKeyMoveHash2File(out, c.line, set.get(), remove.get(), nullptr), c.result) << c.line;
        std::string written(64, '\0');
        rewind(out);
        written.resize(fread(written.data(), 1, written.size(), out));
        fclose(out);
        EXPECT_EQ(written, c.written) << c.line;
    }
    zolt::SzHashOwner set = hashOf({{"s", "v"}});
    // With neither set nor remove there is nothing to do, which is a parameter error; a null
    // stream or a null line also fails.
    EXPECT_EQ(SLIBILineKeyMoveHash2File(stdout, "s=1", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SLIBILineKeyMoveHash2File(nullptr, "s=1", set.get(), nullptr, nullptr), -1);
    EXPECT_EQ(SLIBILineKeyMoveHash2File(stdout, nullptr, set.get(), nullptr, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(KeyValueKeys, FailedLineIsLogged)
{
    Fixture f("a=1\nb=2\n");
    zolt::SzHashOwner set = hashOf({{"b", "x\ny"}});
    LogCapture log;
    // The value with a line end fails once the line for b is reached. The log records that line
    // with its line end shown as a backslash and n, together with the format used.
    EXPECT_EQ(SLIBFileSetKeys(f.path.c_str(), set.get(), nullptr, nullptr), -1);
    EXPECT_TRUE(log.contains("key_value_keys.cpp:")) << (log.messages().empty() ? "" : log.messages()[0]);
    EXPECT_TRUE(log.contains(" SLIBILineKeyMoveHash2File() failed! szBuf=b=2\\n, szFormat=%s=%s\n"));
    // The failed call leaves the file and its directory as they were.
    EXPECT_EQ(f.content(), "a=1\nb=2\n");
    EXPECT_EQ(f.entries(), kOnlyTheFile);
}

// ---------------------------------------------------------------------------------------
// The settings files

TEST(KeyValueSettings, ZoltinfoSetKeyValueWritesUnderTheLock)
{
    writeFile(SLIB_ZOLTINFO_CONF, "maillang=enu\n k = \"1\"\n");
    // This wrapper returns 0 on success. It writes quoted values and keeps the key text " k =" as
    // it stood.
    EXPECT_EQ(ZOLTINFOSetKeyValue("k", "2"), 0);
    EXPECT_EQ(ZOLTINFOSetKeyValue("new", "a b"), 0);
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), "maillang=enu\n k =\"2\"\nnew=\"a b\"\n");
    // The lock taken for the write has been released, so another process can take it exclusively.
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));  // released again

    EXPECT_EQ(ZOLTINFOSetKeyValue(nullptr, "2"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(ZOLTINFOSetKeyValue("k", "x\ny"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));  // released after a failed write too

    // Another program holding the lock keeps the file from being written.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // A child takes a shared flock on the settings lock file and signals through the pipe once it
    // holds it.
    pid_t holder = startChild([&] {
        int fd = open("/tmp/lock/lock_zoltinfo", O_RDONLY);
        char c = 1;
        if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(ready[1], &c, 1) != 1) return 1;
        pause();
        return 0;
    });
    char c;
    // Blocks until the child holds the lock, so the write below is sure to meet it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The wrapper fails with SLIB_E_LOCK rather than waiting, and the file keeps its earlier
    // content.
    EXPECT_EQ(ZOLTINFOSetKeyValue("k", "3"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_LOCK);
    kill(holder, SIGKILL);
    waitChild(holder);
    EXPECT_EQ(readFile(SLIB_ZOLTINFO_CONF), "maillang=enu\n k =\"2\"\nnew=\"a b\"\n");
}

TEST(KeyValueSettings, CodePage)
{
    writeFile(SLIB_ZOLTINFO_CONF, "codepage=\"rus\"\ncodepage_mediaservice=enu\n");
    int number = -7;
    EXPECT_EQ(SLIBConfCodePageGet(SLIB_CODEPAGE_OEM, &number), 0);
    // The number must equal what the codepage parser gives for the stored name, with its quotes
    // stripped.
    EXPECT_EQ(number, SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_OEM, "rus"));
    EXPECT_EQ(SLIBConfCodePageGet(SLIB_CODEPAGE_MEDIASERVICE, &number), 0);
    EXPECT_EQ(number, SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_MEDIASERVICE, "enu"));
    // A null output pointer is a parameter error.
    EXPECT_EQ(SLIBConfCodePageGet(1, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);

    struct Case {
        const char *content;
        int code;
    } cases[] = {
        {"codepage=toolongvalue\n", SLIB_E_BUFSIZE},
        {"other=1\n", SLIB_E_NOTFOUND},
        {"codepage=nosuch\n", -1},  // a name not in the table
    };
    for (const Case &c : cases) {
        writeFile(SLIB_ZOLTINFO_CONF, c.content);
        number = -7;
        SLIBErrorSet(0);
        // Each failure leaves number at -7; for the unknown name no error code is checked.
        EXPECT_EQ(SLIBConfCodePageGet(SLIB_CODEPAGE_WIN, &number), -1) << c.content;
        EXPECT_EQ(number, -7) << c.content;
        if (c.code > 0) {
            EXPECT_EQ(SLIBErrorGet(), c.code) << c.content;
        }
    }
}

TEST(KeyValueWriters, KeysThatReadAsCommentsAreRefused)
{
    // Written, such a key would read as a comment: every call would add another copy.
    Fixture f("a=1\n");
    // Both writers refuse keys that begin with # or ;, with SLIB_E_PARAM each time.
    for (const char *key : {"#k", ";k"}) {
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBFileSetKeyValue(f.path.c_str(), key, "v", nullptr), -1) << key;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << key;
        zolt::SzHashOwner set = hashOf({{key, "v"}});
        SLIBErrorSet(0);
        EXPECT_EQ(SLIBFileSetKeys(f.path.c_str(), set.get(), nullptr, nullptr), -1) << key;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM) << key;
    }
    EXPECT_EQ(f.content(), "a=1\n");
    EXPECT_EQ(f.entries(), kOnlyTheFile);
}

TEST(KeyValueFiles, FifoInPlaceOfTheFileIsRefusedAtOnce)
{
    Fixture f;
    // A FIFO at path; opening it for reading would block until a writer came.
    ASSERT_EQ(mkfifo(f.path.c_str(), 0644), 0);
    // In a child that an alarm ends, so that a reader that blocks fails instead of hanging.
    EXPECT_EQ(runInChild([&] {
        // If any call blocks, the alarm ends the child after 10 seconds and runInChild does not
        // get 0.
        alarm(10);
        const char *p = f.path.c_str();
        char buf[16];
        if (SLIBFileGetKeyValue(p, "a", buf, sizeof buf, 0) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 1;
        if (SLIBFileSetKeyValue(p, "a", "1", nullptr) != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 2;
        zolt::SzHashOwner got = hashOf({});
        if (SLIBFileGetKeys(p, nullptr, got.addr(), "=") != -1 || SLIBErrorGet() != SLIB_E_OPEN) return 3;
        // RemoveKey must fail too, but its error code is not checked.
        if (SLIBFileRemoveKey(p, "a") != -1) return 4;
        return 0;
    }), 0);
}

TEST(KeyValueWriters, RewritesThroughALinkUpdateTheFileItNames)
{
    // Every reader that goes through the link, or straight to the file, sees the update.
    Fixture f;
    const std::string real = f.dir + "/real.conf";
    writeFile(real, "a=1\nb=2\n");
    // A relative link in the same directory that names real.conf.
    ASSERT_EQ(symlink("real.conf", f.path.c_str()), 0);
    EXPECT_EQ(SLIBFileSetKeyValue(f.path.c_str(), "a", "3", nullptr), 1);
    EXPECT_EQ(SLIBFileRemoveKey(f.path.c_str(), "b"), 1);
    // Both writes reached real.conf through the link.
    EXPECT_EQ(readFile(real), "a=3\n");
    struct stat st;
    ASSERT_EQ(lstat(f.path.c_str(), &st), 0);
    // The link is still a link; it has not been replaced by a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(f.entries(), (std::vector<std::string>{"f.conf", "real.conf"}));
}
