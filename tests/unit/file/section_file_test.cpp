/*
 * Tests the section-file functions at three levels: recognising and naming header lines, checking
 * key-value formats, and writing a hash as section text, which is captured in memory through
 * hash2Text. Later tests work on a real file through the ConfFileTest fixture, whose put and
 * content set and read the file at path in dir. Each writer is run through its accepted cases and
 * its refusals, and every refusal must leave the file byte for byte as it was. Error codes are
 * read with codeOf around the failing call.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/section_file.h>
#include <zolt/sz_hash.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

// The value of key in hash, or "(absent)".
std::string valueOf(const zolt::SzHashOwner &hash, const char *key)
{
    // A null result means the key is missing. The sentinel lets missing and present keys be
    // compared as plain strings.
    const char *v = SzSLIBSzHashGetValue(hash.get(), key);
    return v ? v : "(absent)";
}

using SectionFile = ConfFileTest;

// What SLIBFileHash2File writes, or "(failed)".
std::string hash2Text(const char *name, SLIBSzHash *entries, const char *format)
{
    char *buf = nullptr;
    size_t size = 0;
    // open_memstream fills buf and size only as the stream is flushed, so fclose must come before
    // text is built from them.
    FILE *out = open_memstream(&buf, &size);
    int rc = SLIBFileHash2File(out, name, entries, format);
    fclose(out);
    std::string text(buf, size);
    free(buf);
    // A failure counts as "(failed)" only if nothing was written. A call that returns -1 after
    // writing part of its output, or returns any other code, gives "(bad result)", so a
    // half-written section cannot pass as a clean refusal.
    return rc == 0 ? text : rc == -1 && text.empty() ? "(failed)" : "(bad result)";
}

}  // namespace

TEST(SectionGrammar, HeaderLines)
{
    // isHeader is the expected result of SLIBFileIsSectionLine; namesFoo is the expected result of
    // SLIBFileMatchSection for "foo". A header starts with "[" in its first byte, and only blanks
    // may follow its last "]". The name between the brackets is compared exactly, so "[ foo ]",
    // "[FOO]" and "[foo] ]" are headers that do not name foo.
    struct Case {
        const char *line;
        int isHeader;
        int namesFoo;
    } cases[] = {
        {"[foo]\n", 1, 1},
        {"[foo]", 1, 1},
        {"[foo] \t\r\v\f\n", 1, 1},
        {"[foo]x\n", 0, 0},
        {"[ foo ]\n", 1, 0},
        {"[FOO]\n", 1, 0},
        {"[foo] ]\n", 1, 0},
        {"[foo]]\n", 1, 0},
        {" [foo]\n", 0, 0},
        {"[foo\n", 0, 0},
        {"foo]\n", 0, 0},
        {"[]\n", 1, 0},
        {"[\n", 0, 0},
        {"]\n", 0, 0},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        int len = int(strlen(c.line));
        EXPECT_EQ(SLIBFileIsSectionLine(c.line, len), c.isHeader);
        EXPECT_EQ(SLIBFileMatchSection(c.line, len, "foo"), c.namesFoo);
    }
    // Only length bytes count, and a length beyond the terminator stops at it.
    EXPECT_EQ(SLIBFileIsSectionLine("[foo]", 4), 0);
    // Only 5 bytes count here, so the "x" that would spoil the header is never seen.
    EXPECT_EQ(SLIBFileMatchSection("[foo]x", 5, "foo"), 1);
    EXPECT_EQ(SLIBFileMatchSection("[foo]\n", 3, "foo"), 0);
    EXPECT_EQ(SLIBFileIsSectionLine("[foo]", 1 << 30), 1);
    EXPECT_EQ(SLIBFileMatchSection("[foo]", 1 << 30, "foo"), 1);
    // A name containing "]" never matches, even where the bytes line up.
    EXPECT_EQ(SLIBFileMatchSection("[a]b]", 5, "a]b"), 0);  // no header names a name with "]"
    EXPECT_EQ(SLIBFileMatchSection("[]", 2, ""), 1);

    // A null line reads as "not a header" with no error code. A negative length is a parameter
    // error, and MatchSection returns -1 for it, which is distinct from 0 for "no match".
    EXPECT_EQ(SLIBFileIsSectionLine(nullptr, 3), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileIsSectionLine("[a]", -1), 0); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileMatchSection("[a]", -1, "a"), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileMatchSection(nullptr, 3, "a"), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SLIBFileMatchSection("[a]", 3, nullptr), -1); }), SLIB_E_PARAM);
}

TEST(SectionGrammar, KeyValueFormats)
{
    // An accepted format has exactly two plain %s conversions, key first, then "=" between them
    // and a line feed at the end. "%%" is a literal, and null means the default. Widths, other
    // conversions, a lone trailing "%" or a line feed before the end are refused.
    struct Case {
        const char *format;
        int acceptable;
    } cases[] = {
        {nullptr, 1},
        {"%s=%s\n", 1},
        {"\t%s=\"%s\"\n", 1},
        {"100%% %s = %s\n", 1},
        {"%s %s\n", 0},
        {"%s=%s", 0},
        {"=%s%s\n", 0},
        {"%s\n=%s", 0},
        {"%s=%s%s\n", 0},    // a third string argument
        {"%n%s=%s\n", 0},    // a write through an argument
        {"%s=%d\n", 0},
        {"%5s=%s\n", 0},
        {"%s=%s\n%", 0},
        {"%%s=%s\n", 0},     // one conversion only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format ? c.format : "(null)");
        EXPECT_EQ(SLIBFileIsKeyValueFormat(c.format), c.acceptable);
    }
}

TEST(SectionGrammar, Hash2FileWritesHeaderAndEntries)
{
    zolt::SzHashOwner one = hashOf({{"path", "/volume1/a b"}});
    // The null format gives the default "key=value\n", as the first line shows.
    EXPECT_EQ(hash2Text("set1", one.get(), nullptr), "[set1]\npath=/volume1/a b\n");
    EXPECT_EQ(hash2Text("set1", one.get(), "\t%s=\"%s\"\n"), "[set1]\n\tpath=\"/volume1/a b\"\n");
    EXPECT_EQ(hash2Text("set1", one.get(), "%s=%s 100%%\n"), "[set1]\npath=/volume1/a b 100%\n");
    // A null name writes the entries with no header. A null hash writes the header alone.
    EXPECT_EQ(hash2Text(nullptr, one.get(), nullptr), "path=/volume1/a b\n");
    EXPECT_EQ(hash2Text("set1", nullptr, nullptr), "[set1]\n");

    // Every live entry, each once; removed ones are gone.
    zolt::SzHashOwner many = hashOf({});
    // 100 entries are set and k50 is removed, so 99 lines must remain.
    for (int i = 0; i < 100; ++i) {
        std::string k = "k" + std::to_string(i);
        (void)SLIBSzHashSetValue(many.addr(), k.c_str(), std::to_string(i * 7).c_str());
    }
    (void)SzSLIBSzHashRemoveKey(many.get(), "k50");
    std::string text = hash2Text(nullptr, many.get(), nullptr);
    for (int i = 0; i < 100; ++i) {
        std::string line = "k" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
        // The line must begin at a line start, so that "k1=7\n" cannot be matched as the tail of a
        // longer line.
        size_t at = text.find(line);
        EXPECT_EQ(at != std::string::npos && (at == 0 || text[at - 1] == '\n'), i != 50) << line;
    }
    // With no header, 99 line feeds mean 99 lines: no entry is written twice and the removed one
    // is not written.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 99);

    // Nothing is written for a bad format, a name no header can carry, or a line feed
    // inside an entry.
    zolt::SzHashOwner newline = hashOf({{"k", "v\n[admin]\nx=1"}});
    EXPECT_EQ(hash2Text("s", one.get(), "%s=%s%s\n"), "(failed)");
    EXPECT_EQ(hash2Text("s", one.get(), "%n%s=%s\n"), "(failed)");
    EXPECT_EQ(hash2Text("a]b", one.get(), nullptr), "(failed)");
    EXPECT_EQ(hash2Text("a\nb", one.get(), nullptr), "(failed)");
    // The value would inject an "[admin]" header into the output, so the whole write is refused
    // and nothing is emitted.
    EXPECT_EQ(hash2Text("s", newline.get(), nullptr), "(failed)");
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileHash2File(nullptr, "s", one.get(), nullptr), -1); }), SLIB_E_PARAM);
}

TEST_F(SectionFile, GetSectionReadsOneSection)
{
    put("top=0\n"
        "[a]\n"
        "k=1\n"
        "# c=3\n"
        " x = \"quoted value\" \n"
        "=novalue\n"
        "noequals\n"
        "k=2\n"
        "[b]x\n"
        "z=9\n"
        "[b]\n"
        "y=1");
    zolt::SzHashOwner hash = hashOf({{"pre", "0"}});
    // Section a yields k and x. "# c=3" is a comment, and "=novalue" and "noequals" are skipped.
    // The pre-existing "pre" adds one more, giving 3. The returned count is the size of the hash,
    // not the number of lines read.
    EXPECT_EQ(SLIBFileGetSection(path.c_str(), "a", hash.addr()), 3);  // entries already there count
    EXPECT_EQ(valueOf(hash, "k"), "2");                                   // the later line wins
    // The key and value are trimmed of blanks, and the surrounding quotes are removed.
    EXPECT_EQ(valueOf(hash, "x"), "quoted value");
    EXPECT_EQ(valueOf(hash, "z"), "(absent)");  // "[b]x" ends the section though it names nothing
    EXPECT_EQ(valueOf(hash, "# c"), "(absent)");
    EXPECT_EQ(valueOf(hash, "top"), "(absent)");

    zolt::SzHashOwner b = hashOf({});
    EXPECT_EQ(SLIBFileGetSection(path.c_str(), "b", b.addr()), 1);
    EXPECT_EQ(valueOf(b, "y"), "1");
    EXPECT_EQ(valueOf(b, "z"), "(absent)");

    // A missing section, or a name with a leading blank, is not an error. The hash is left as is
    // and its size, 3, is returned again.
    EXPECT_EQ(SLIBFileGetSection(path.c_str(), "missing", hash.addr()), 3);
    EXPECT_EQ(SLIBFileGetSection(path.c_str(), " a", hash.addr()), 3);

    SLIBSzHash *none = nullptr;
    // The hash must already exist: a pointer to a null hash is refused.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetSection(path.c_str(), "a", &none), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetSection(path.c_str(), nullptr, hash.addr()), -1); }), SLIB_E_PARAM);
    // A directory and a missing file both fail at open.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetSection(dir.c_str(), "a", hash.addr()), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBFileGetSection((dir + "/x").c_str(), "a", hash.addr()), -1); }),
              SLIB_E_OPEN);
}

TEST_F(SectionFile, AddSectionAppends)
{
    zolt::SzHashOwner one = hashOf({{"k", "v"}});
    struct Case {
        const char *before;
        const char *format;
        const char *after;
    } cases[] = {
        {"[a]\nx=1\n", nullptr, "[a]\nx=1\n[new]\nk=v\n"},
        {"[a]\nx=1", nullptr, "[a]\nx=1\n[new]\nk=v\n"},  // no final line end
        {"[a]\n", "\t%s=\"%s\"\n", "[a]\n[new]\n\tk=\"v\"\n"},
        {"", nullptr, "\n[new]\nk=v\n"},
        {"[new]x\n[ new]\n", nullptr, "[new]x\n[ new]\n[new]\nk=v\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        put(c.before);
        EXPECT_EQ(ErrSLIBFileAddSection(path.c_str(), "new", one.get(), c.format), 1);
        EXPECT_EQ(content(), c.after);
        expectOnlyTarget();
    }

    // Round trip of many entries.
    zolt::SzHashOwner many = hashOf({});
    for (int i = 0; i < 40; ++i) {
        std::string k = "key" + std::to_string(i);
        (void)SLIBSzHashSetValue(many.addr(), k.c_str(), ("value " + std::to_string(i)).c_str());
    }
    put("[a]\n");
    // The quoted format reads back unquoted, so GetSection returns all 40 entries.
    EXPECT_EQ(ErrSLIBFileAddSection(path.c_str(), "big", many.get(), "\t%s=\"%s\"\n"), 1);
    zolt::SzHashOwner back = hashOf({});
    EXPECT_EQ(SLIBFileGetSection(path.c_str(), "big", back.addr()), 40);
    EXPECT_EQ(valueOf(back, "key39"), "value 39");
}

TEST_F(SectionFile, AddSectionRefusals)
{
    // "[new]  " is a header for new, because trailing blanks are allowed.
    const std::string text = "[a]\nx=1\n[new]  \nk=old";
    put(text);
    zolt::SzHashOwner one = hashOf({{"k", "v"}});
    zolt::SzHashOwner newline = hashOf({{"k", "v\nadmin=1"}});
    const std::string missing = dir + "/missing";
    // An existing section makes AddSection return 0 and leave the file unchanged.
    EXPECT_EQ(ErrSLIBFileAddSection(path.c_str(), "new", one.get(), nullptr), 0);
    EXPECT_EQ(content(), text);
    struct Case {
        const char *path;
        const char *name;
        SLIBSzHash *entries;
        const char *format;
        int code;
    } cases[] = {
        {path.c_str(), "s", one.get(), "%s=%s%s\n", SLIB_E_PARAM},
        {path.c_str(), "s", one.get(), "%s:%s\n", SLIB_E_PARAM},
        {path.c_str(), "s", newline.get(), nullptr, SLIB_E_PARAM},
        {path.c_str(), "s]", one.get(), nullptr, SLIB_E_PARAM},
        {path.c_str(), nullptr, one.get(), nullptr, SLIB_E_PARAM},
        {path.c_str(), "s", nullptr, nullptr, SLIB_E_PARAM},
        {dir.c_str(), "s", one.get(), nullptr, SLIB_E_OPEN},
        {missing.c_str(), "s", one.get(), nullptr, SLIB_E_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ErrSLIBFileAddSection(c.path, c.name, c.entries, c.format), -1); }), c.code);
    }
    EXPECT_EQ(content(), text);
    expectOnlyTarget();
}

TEST_F(SectionFile, SetSectionReplacesAndRenames)
{
    const std::string text =
        "# head\n"
        "[A]\n"
        "old=1\n"
        "# keep me\n"
        "old2=2\n"
        "; keep too\n"
        "[A]x\n"
        "q=1\n"
        "[C]\n"
        "r=2";
    put(text, 0600);
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    zolt::SzHashOwner one = hashOf({{"k", "v"}});
    // Section A's entries are replaced and its header becomes "[B]". The comment lines inside it
    // are kept and follow the new entries. "[A]x" is not a header, but it still ends the section.
    EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "A", "B", one.get(), nullptr), 1);
    EXPECT_EQ(content(),
              "# head\n"
              "[B]\n"
              "k=v\n"
              "# keep me\n"
              "; keep too\n"
              "[A]x\n"
              "q=1\n"
              "[C]\n"
              "r=2");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The rewritten file keeps its mode 0600 and its owner 1234:5678.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    expectOnlyTarget();

    // Without a new name the section keeps its own; the last line may lack its line end.
    EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "C", nullptr, one.get(), "\t%s=\"%s\"\n"), 1);
    // r=2 is replaced. C was the last section and had no final line end, and the output ends with
    // one.
    EXPECT_EQ(content(), "# head\n[B]\nk=v\n# keep me\n; keep too\n[A]x\nq=1\n[C]\n\tk=\"v\"\n");

    // A missing section changes nothing.
    const std::string now = content();
    // A missing section returns 0 rather than -1, sets SLIB_E_NOTFOUND and changes nothing.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "A", "Z", one.get(), nullptr), 0); }),
              SLIB_E_NOTFOUND);
    EXPECT_EQ(content(), now);
    expectOnlyTarget();
}

TEST_F(SectionFile, ModifySectionDeletesEverySectionOfTheName)
{
    put("[A]\na=1\n[X]\nx=1\n[A] \n#note\na=2\n[Y]\n");
    zolt::SzHashOwner one = hashOf({{"k", "v"}});
    EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "A", nullptr, one.get(), nullptr), 1);
    // Every section named A is replaced, and "[A] " is rewritten as "[A]". "#note" stays after the
    // new entries.
    EXPECT_EQ(content(), "[A]\nk=v\n[X]\nx=1\n[A]\nk=v\n#note\n[Y]\n");
    // For SLIB_SECTION_DELETE the format is not checked: "bad" would fail as a key-value format,
    // yet the call succeeds. Both A sections and their entries go, and the comment stays.
    EXPECT_EQ(ErrSLIBFileModifySection(path.c_str(), "A", nullptr, nullptr, SLIB_SECTION_DELETE, "bad"), 1);
    EXPECT_EQ(content(), "[X]\nx=1\n#note\n[Y]\n");
    // Y is the last section and has no entries, so deleting it removes its header line alone.
    EXPECT_EQ(ErrSLIBFileModifySection(path.c_str(), "Y", nullptr, nullptr, SLIB_SECTION_DELETE, nullptr), 1);
    EXPECT_EQ(content(), "[X]\nx=1\n#note\n");
    expectOnlyTarget();
}

TEST_F(SectionFile, ModifySectionRefusals)
{
    const std::string text = "[A]\na=1\n";
    put(text);
    zolt::SzHashOwner one = hashOf({{"k", "v"}});
    zolt::SzHashOwner newline = hashOf({{"k\nx", "v"}});
    const std::string missing = dir + "/missing";
    struct Case {
        const char *path;
        const char *oldName;
        const char *newName;
        SLIBSzHash *entries;
        const char *format;
        int code;
    } cases[] = {
        {path.c_str(), "A", "B", nullptr, nullptr, SLIB_E_PARAM},
        {path.c_str(), nullptr, "B", one.get(), nullptr, SLIB_E_PARAM},
        {nullptr, "A", "B", one.get(), nullptr, SLIB_E_PARAM},
        {path.c_str(), "A", "B", one.get(), "%s=%s\n%n", SLIB_E_PARAM},
        {path.c_str(), "A", "B]", one.get(), nullptr, SLIB_E_PARAM},
        {path.c_str(), "A", "B", newline.get(), nullptr, SLIB_E_PARAM},
        {dir.c_str(), "A", "B", one.get(), nullptr, SLIB_E_OPEN},
        {missing.c_str(), "A", "B", one.get(), nullptr, SLIB_E_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(codeOf([&] {
                      EXPECT_EQ(ErrSLIBFileSetSection(c.path, c.oldName, c.newName, c.entries, c.format), -1);
                  }),
                  c.code);
    }
    EXPECT_EQ(content(), text);
    expectOnlyTarget();
}

TEST_F(SectionFile, EntryKeysThatWouldReadBackDifferentlyAreRefused)
{
    // "[evil" would start a section of its own and carry the following entries into it;
    // the others would read back as another key or as a comment.
    const std::string text = "[a]\nx=1\n";
    // Each bad key is refused by all three writers, although a valid "ok" entry sits next to it.
    // The file must still equal text afterwards.
    for (const char *key : {"[evil", "a=b", "#x", ";x", " k", "\"k\""}) {
        SCOPED_TRACE(key);
        put(text);
        zolt::SzHashOwner entries = hashOf({{"ok", "1"}, {key, "2"}});
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ErrSLIBFileAddSection(path.c_str(), "b", entries.get(), nullptr), -1); }),
                  SLIB_E_PARAM);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "a", nullptr, entries.get(), nullptr), -1); }),
                  SLIB_E_PARAM);
        EXPECT_EQ(hash2Text("b", entries.get(), nullptr), "(failed)");
        EXPECT_EQ(content(), text);
        expectOnlyTarget();
    }
}

TEST_F(SectionFile, WritersThroughALinkUpdateTheFileItNames)
{
    const std::string real = dir + "/real.conf";
    writeFile(real, "[a]\nx=1\n");
    // path is a relative link to real.conf in the same directory.
    ASSERT_EQ(symlink("real.conf", path.c_str()), 0);
    zolt::SzHashOwner entries = hashOf({{"x", "2"}});
    EXPECT_EQ(ErrSLIBFileSetSection(path.c_str(), "a", nullptr, entries.get(), nullptr), 1);
    EXPECT_EQ(readFile(real), "[a]\nx=2\n");
    // The buffer is zeroed and readlink is given one byte less, so its unterminated result still
    // reads as a C string.
    char target[64] = {};
    EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);  // still the link
    EXPECT_STREQ(target, "real.conf");
    // The directory holds only the link and its target, so no temporary file is left beside them.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"conf", "real.conf"}));
}
