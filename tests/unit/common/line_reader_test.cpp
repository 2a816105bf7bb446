// The line reader, through a stream and straight from a descriptor: both must cut a file
// into the same lines, whatever their length, their line ends or the bytes in them.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "test_support.h"

namespace {

using zolt::LineReader;
using zolt::test::ConfFileTest;

class LineReaderTest : public ConfFileTest {
protected:
    // Every line of the file through a descriptor, checking that each line's C string
    // ends where the line ends (or at its first NUL byte).
    std::vector<std::string> linesFromFd()
    {
        zolt::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(fd);
        std::vector<std::string> lines;
        LineReader reader(fd.get());
        while (reader.next()) {
            EXPECT_EQ(strlen(reader.data()), reader.line().find('\0') == std::string::npos
                                                 ? reader.size()
                                                 : reader.line().find('\0'));
            lines.emplace_back(reader.line());
        }
        EXPECT_FALSE(reader.failed());
        return lines;
    }
    std::vector<std::string> linesFromStream()
    {
        zolt::UniqueFile in(fopen(path.c_str(), "re"));
        EXPECT_TRUE(in);
        std::vector<std::string> lines;
        LineReader reader(in.get());
        while (reader.next()) lines.emplace_back(reader.line());
        EXPECT_FALSE(reader.failed());
        return lines;
    }
};

TEST_F(LineReaderTest, CutsLikeGetline)
{
    const std::string longLine(40000, 'x');  // more than the first block, twice over
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"last line without line end", "a=1\nb", {"a=1\n", "b"}},
        {"empty lines", "\n\nz\n", {"\n", "\n", "z\n"}},
        {"NUL bytes", std::string("k=v\0w\nn\n", 8), {std::string("k=v\0w\n", 6), "n\n"}},
        {"a line longer than a block", "s\n" + longLine + "\nt", {"s\n", longLine + "\n", "t"}},
        {"a line end on the block's last byte", std::string(16383, 'y') + "\nq\n",
         {std::string(16383, 'y') + "\n", "q\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        EXPECT_EQ(linesFromFd(), c.lines);
        EXPECT_EQ(linesFromStream(), c.lines);
    }
}

TEST_F(LineReaderTest, ManyLinesAcrossBlocks)
{
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "key" + std::to_string(i) + "=" + std::string(static_cast<size_t>(i % 97), 'v') + "\n";
    put(text);
    const std::vector<std::string> lines = linesFromFd();
    ASSERT_EQ(lines.size(), 20000u);
    EXPECT_EQ(lines, linesFromStream());
}

TEST_F(LineReaderTest, LineChangedInPlaceLeavesTheNextOneAlone)
{
    put("a=1\nb=2\n");
    zolt::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    LineReader reader(fd.get());
    ASSERT_TRUE(reader.next());
    reader.data()[1] = '\0';  // as a caller cutting the line at its "="
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.line(), "b=2\n");
    EXPECT_FALSE(reader.next());
}

TEST_F(LineReaderTest, ReadErrorIsReported)
{
    zolt::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    LineReader reader(fd.get());
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(errno, EISDIR);
}

}  // namespace
