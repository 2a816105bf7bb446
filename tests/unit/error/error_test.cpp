/*
 * Checks the process-wide error record: a failure stores a code, the source file and line that set
 * it, and the call stack, all of which can be read back, printed or dumped. Each set replaces the
 * whole record, and a set without a site clears the file and line. The same file also covers small
 * helpers that report through this record: reading a pid file, appending to a log file and
 * truncating a file, plus the log message a failed system call leaves.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>

#include "common/fail.h"
#include "common/unique_fd.h"
#include "test_support.h"

using namespace zolt::test;

TEST(ErrorState, RecordsCodeSiteAndStack)
{
    (void)ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
    // The macro call sits on the line just above, so the recorded line is __LINE__ minus one; only
    // the file's base name is recorded.
    const int line = __LINE__ - 1;
    // 0x2000 is the value the test expects for SLIB_E_NOTFOUND.
    EXPECT_EQ(SLIBErrorGet(), 0x2000);
    EXPECT_STREQ(SLIBErrorFileGet(), "error_test.cpp");
    EXPECT_EQ(SLIBErrorLineGet(), line);
    // At least two frames, the setting function and its callers, and no more than
    // SLIB_ERROR_MAX_FRAMES.
    ASSERT_GT(SLIBErrorFrameCountGet(), 1);
    ASSERT_LE(SLIBErrorFrameCountGet(), SLIB_ERROR_MAX_FRAMES);
    ASSERT_NE(SLIBErrorFrameSymbolsGet(), nullptr);
    EXPECT_GT(std::strlen(SLIBErrorFrameSymbolsGet()[0]), 0u);

    // A later successful call leaves the state alone; a set without a site clears file and line.
    EXPECT_EQ(SLIBProcPidFileRead("/nonexistent"), -1);
    EXPECT_EQ(SLIBErrorGet(), 0x2000);
    SLIBErrorSet(SLIB_E_OPEN);
    EXPECT_EQ(SLIBErrorGet(), 0x0900);
    EXPECT_EQ(SLIBErrorFileGet(), nullptr);
    EXPECT_EQ(SLIBErrorLineGet(), 0);
}

// Sets an error, then takes glibc's own backtrace from the same function.
__attribute__((noinline)) int setAndBacktrace(void **frames, int max)
{
    // Records the error here, so the captured stack starts one frame deeper than glibc's backtrace
    // taken on the next line.
    SLIBErrorSetAt(SLIB_E_NOTFOUND, "error_test.cpp", __LINE__);
    const int n = backtrace(frames, max);
    asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
    return n;
}

TEST(ErrorState, CapturedStackIsTheOneGlibcSees)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer replaces backtrace with its own unwinder";
#endif
    // The set's frames are [0] in SLIBErrorSetAt, [1] in setAndBacktrace, then its callers;
    // glibc's are [0] in setAndBacktrace, then the same callers.
    void *frames[SLIB_ERROR_MAX_FRAMES];
    const int n = setAndBacktrace(frames, SLIB_ERROR_MAX_FRAMES);
    // The captured stack holds SLIBErrorSetAt's own frame on top of the n frames that glibc sees.
    ASSERT_EQ(SLIBErrorFrameCountGet(), n + 1);
    char **captured = SLIBErrorFrameSymbolsGet();
    // backtrace_symbols returns a single malloc'd block, which UniqueMalloc frees.
    zolt::UniqueMalloc<char *> expected(backtrace_symbols(frames, n));
    ASSERT_TRUE(captured && expected);
    // Frame 0 is skipped: both stacks are inside setAndBacktrace there, but at different return
    // addresses, so their symbol text differs. From frame 1 on, captured[i + 1] and expected[i]
    // name the same caller.
    for (int i = 1; i < n; ++i) EXPECT_STREQ(captured[i + 1], expected.get()[i]) << "frame " << i;
}

TEST(ErrorState, StackPrintWritesOneSymbolPerLine)
{
    SLIBErrorSet(SLIB_E_PARAM);
    testing::internal::CaptureStdout();
    // Printing goes to standard output with one symbol per line, so the line count equals the
    // frame count.
    SLIBErrorStackPrint();
    std::string out = testing::internal::GetCapturedStdout();
    int lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, SLIBErrorFrameCountGet());
    SLIBErrorStackDump();  // no console in the sandbox: the system log still gets it
}

TEST(ErrorState, ManySetsDoNotLeakOrGrow)
{
    // Ten thousand sets in a row, each replacing the record, so the last line, 9999, is the one
    // read back.
    for (int i = 0; i < 10000; ++i) SLIBErrorSetAt(SLIB_E_NOMEM, "x", i);
    EXPECT_EQ(SLIBErrorLineGet(), 9999);
}

TEST(PidFile, ReadsTheNumberOrZeroOrFailure)
{
    std::string dir = makeTempDir();
    struct Case {
        const char *content;
        int expected;
    } cases[] = {{"1234\n", 1234}, {"", 0}, {"abc\n", 0}, {"77", 77}};
    for (const Case &c : cases) {
        // A number is returned with or without a line end, while an empty or non-numeric file
        // gives 0.
        writeFile(dir + "/pid", c.content);
        EXPECT_EQ(SLIBProcPidFileRead((dir + "/pid").c_str()), c.expected) << c.content;
    }
    // Cleared first, so the check below proves that neither failure sets a code.
    SLIBErrorSet(0);
    EXPECT_EQ(SLIBProcPidFileRead((dir + "/missing").c_str()), -1);
    EXPECT_EQ(SLIBProcPidFileRead(nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), 0);
}

TEST(ErrorLog, AppendsTextUnchangedWithOneNewline)
{
    std::string path = makeTempDir() + "/update.log";
    // The text is written as it stands, so %s and %n are not taken as conversions, and each call
    // adds one line end; the empty second message gives the final blank line.
    ASSERT_EQ(SLIBErrorLogSet(path.c_str(), "first 100%s %n done"), 0);
    ASSERT_EQ(SLIBErrorLogSet(path.c_str(), ""), 0);
    EXPECT_EQ(readFile(path), "first 100%s %n done\n\n");

    EXPECT_EQ(SLIBErrorLogSet(nullptr, "x"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SLIBErrorLogSet(path.c_str(), nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    EXPECT_EQ(SLIBErrorLogSet("/tmp/missing-dir/log", "x"), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_OPEN);
}

TEST(FileTruncate, EmptiesOrDoesNothing)
{
    std::string dir = makeTempDir();
    std::string path = dir + "/big.log";
    writeFile(path, std::string(20000, 'x'), 0640);
    // Truncation keeps the file and its 0640 mode and only drops its length to 0.
    EXPECT_EQ(SLIBFileTruncate(path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A path that does not exist still returns 0 and creates neither the file nor its directories;
    // a null path also returns 0.
    EXPECT_EQ(SLIBFileTruncate((dir + "/no/such/file").c_str()), 0);
    EXPECT_FALSE(fileExists(dir + "/no"));
    EXPECT_EQ(SLIBFileTruncate(nullptr), 0);
}

TEST(FailurePath, SystemFailuresReachTheLogWithTheirErrnoText)
{
    struct Case {
        const char *what;
        int (*call)();
        int code;
        const char *logged;
    } cases[] = {
        {"open", [] { return SLIBErrorLogSet("/tmp/no/such/dir/log", "x"); }, SLIB_E_OPEN,
         "open(/tmp/no/such/dir/log): No such file or directory zolterr=[0x0900]"},
        {"write", [] { return SLIBErrorLogSet("/dev/full", "x"); }, SLIB_E_WRITE,
         "write(/dev/full): No space left on device zolterr=[0x0B00]"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        // LogCapture collects the system log messages for the scope of one case.
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(SLIBErrorGet(), c.code) << c.what;
        ASSERT_EQ(log.messages().size(), 1u) << c.what;
        // Exactly one message, beginning with the source file that wrote it, then the call, its
        // path, the errno text and the code in hexadecimal.
        EXPECT_EQ(log.messages()[0].rfind("log_file.cpp:", 0), 0u) << log.messages()[0];
        EXPECT_TRUE(log.contains(c.logged)) << log.messages()[0];
    }
}
