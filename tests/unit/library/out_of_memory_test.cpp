// Allocation failure through the entry points of every module that allocates with new:
// each call is repeated with its first, second, third ... allocation failing, until it
// makes no more. Every run must end as a success or as a clean failure (the function's
// failure value and SLIB_E_NOMEM), with the files it works on unchanged and nothing
// left beside them; an exception that escaped would end the program.
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/zolt.h>

#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "test_support.h"

namespace {

// Allocations counted while armed; the one numbered failAt throws.
long g_failAt = 0;
long g_count = 0;
bool g_armed = false;

void *allocate(size_t size)
{
    if (g_armed && ++g_count == g_failAt) throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(size_t size) { return allocate(size); }
void *operator new[](size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

using namespace zolt::test;

struct Outcome {
    bool ok;            // the call reported success
    bool failedCleanly;  // the call reported failure with its failure value
};

// Runs call once for every allocation it makes, failing that one; reset() restores the
// fixture before each run and intact() checks it after a failed run.
void failEachAllocation(const std::string &what, const std::function<void()> &reset,
                        const std::function<Outcome()> &call, const std::function<bool()> &intact = [] { return true; })
{
    long failed = 0;
    for (long n = 1;; ++n) {
        reset();
        SLIBErrorSet(0);
        g_count = 0;
        g_failAt = n;
        g_armed = true;
        const Outcome outcome = call();
        g_armed = false;
        if (g_count < n) {  // no allocation failed: the call must have done its work
            EXPECT_TRUE(outcome.ok) << what << ": fails with every allocation served";
            break;
        }
        ++failed;
        if (outcome.ok) continue;  // the failure was absorbed (a cache, a fallback)
        EXPECT_TRUE(outcome.failedCleanly) << what << ": allocation " << n;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOMEM) << what << ": allocation " << n;
        EXPECT_TRUE(intact()) << what << ": allocation " << n << " left the file changed";
    }
    EXPECT_GT(failed, 0) << what << " made no allocation to fail";
}

Outcome status(int result, int success, int failure) { return {result == success, result == failure}; }
Outcome atLeast(int result, int least, int failure) { return {result >= least, result == failure}; }

// Long enough that no string fits a std::string's inline buffer.
const std::string kLong(64, 'v');

class OutOfMemory : public ConfFileTest {
protected:
    const std::string original = "# settings\nname=" + kLong + "\nother=1\n[sec]\nkey=" + kLong + "\n";
    std::function<void()> reset = [this] { put(original); };
    std::function<bool()> intact = [this] { return content() == original && listDir(dir).size() == 1; };
};

TEST_F(OutOfMemory, KeyValueFiles)
{
    const char *p = path.c_str();
    char buf[128];
    failEachAllocation("SLIBFileGetKeyValue", reset, [&] { return atLeast(SLIBFileGetKeyValue(p, "name", buf, sizeof buf, 0), 1, -1); }, intact);
    failEachAllocation("SLIBFileCheckKeyValue", reset, [&] {
        const int r = SLIBFileCheckKeyValue(p, "name", kLong.c_str(), 7);
        return Outcome{r == 1, r == 0};
    }, intact);
    const std::string longer = kLong + "2";
    failEachAllocation("SLIBFileSetKeyValue", reset, [&] { return status(SLIBFileSetKeyValue(p, "name", longer.c_str(), nullptr), 1, -1); }, intact);
    failEachAllocation("SLIBFileRemoveKey", reset, [&] { return status(SLIBFileRemoveKey(p, "name"), 1, -1); }, intact);
    // The writer takes handled keys out of its hashes: they are built afresh for every run.
    zolt::SzHashOwner set, remove;
    auto resetWithHashes = [&] {
        reset();
        set = hashOf({{"name", kLong + "3"}, {"added", kLong}});
        remove = hashOf({{"other", ""}});
    };
    failEachAllocation("SLIBFileSetKeys", resetWithHashes, [&] { return status(SLIBFileSetKeys(p, set.get(), remove.get(), nullptr), 3, -1); }, intact);
    failEachAllocation("SLIBFileGetKeys", reset, [&] {
        zolt::SzHashOwner got(PshSLIBSzHashAlloc(0));
        return atLeast(SLIBFileGetKeys(p, nullptr, got.addr(), "="), 2, -1);
    }, intact);
    // The key match looks at the caller's line in place and needs no memory at all.
    std::string line = kLong + "=x";
    g_count = 0;
    g_failAt = 1;
    g_armed = true;
    const int matched = SLIBFileLineKeyMatch(line.data(), kLong.c_str());
    g_armed = false;
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(g_count, 0);
    failEachAllocation("ZOLTINFOSetKeyValue", [] {}, [&] { return status(ZOLTINFOSetKeyValue("name", kLong.c_str()), 0, -1); });
}

TEST_F(OutOfMemory, LineAndSectionFiles)
{
    const char *p = path.c_str();
    const std::string pattern = "name=" + kLong;
    char buf[256];
    failEachAllocation("SLIBFileGetLine", reset, [&] {
        return atLeast(SLIBFileGetLine(p, pattern.c_str(), buf, sizeof buf, SLIB_LINE_NOCASE), 1, -1);
    }, intact);
    failEachAllocation("SLIBFileAddLine", reset, [&] { return status(SLIBFileAddLine(p, "other", kLong.c_str(), 0), 1, -1); }, intact);
    failEachAllocation("SLIBFileSetLine", reset, [&] { return status(SLIBFileSetLine(p, pattern.c_str(), "x=1", SLIB_LINE_NOCASE), 1, -1); }, intact);
    failEachAllocation("SLIBFileReplaceSubStr", reset, [&] { return status(SLIBFileReplaceSubStr(p, "other", "else"), 1, -1); }, intact);
    failEachAllocation("SLIBFileLineMatch", [] {}, [&] {
        const int r = SLIBFileLineMatch(pattern.c_str(), pattern.c_str(), SLIB_LINE_NOCASE);
        return Outcome{r == 1, r == 0};
    });
    auto entries = hashOf({{"key", kLong + "2"}});
    failEachAllocation("ErrSLIBFileAddSection", reset, [&] { return status(ErrSLIBFileAddSection(p, "new", entries.get(), nullptr), 1, -1); }, intact);
    failEachAllocation("ErrSLIBFileSetSection", reset, [&] { return status(ErrSLIBFileSetSection(p, "sec", kLong.c_str(), entries.get(), nullptr), 1, -1); }, intact);
    failEachAllocation("SLIBFileHash2File", [] {}, [&] {
        zolt::UniqueFile out(fopen("/dev/null", "w"));
        return status(SLIBFileHash2File(out.get(), kLong.c_str(), entries.get(), nullptr), 0, -1);
    });
}

TEST(OutOfMemoryLocks, LockRequest)
{
    failEachAllocation("ErrSLIBFileLock", [] {}, [] {
        const int r = ErrSLIBFileLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_EX, 0);
        if (r == 0) {
            EXPECT_EQ(SLIBFileUnlock(SLIB_LOCK_PW | SLIB_LOCK_GR), 0);
        }
        return status(r, 0, -1);
    });
    // A failed request holds nothing: another process can take the locks at once.
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_EX));
}

TEST(OutOfMemoryContainers, ListsHashesAndStrings)
{
    zolt::SzListOwner list(PslSLIBSzListAlloc(0));
    ASSERT_GE(SLIBSzListPush(list.addr(), kLong.c_str()), 0);
    // An item of the list itself goes in again: it is copied aside before the list moves.
    failEachAllocation("SLIBSzListPush", [] {}, [&] { return atLeast(SLIBSzListPush(list.addr(), SzSLIBSzListGet(list.get(), 0)), 1, -1); });
    failEachAllocation("SLIBSzListSet", [] {}, [&] { return status(SLIBSzListSet(list.addr(), 1, SzSLIBSzListGet(list.get(), 0)), 1, -1); });
    zolt::SzHashOwner hash(PshSLIBSzHashAlloc(0));
    ASSERT_GE(SLIBSzHashSetValue(hash.addr(), "a", kLong.c_str()), 0);
    failEachAllocation("SLIBSzHashSetValue", [] {}, [&] {
        return atLeast(SLIBSzHashSetValue(hash.addr(), kLong.c_str(), SzSLIBSzHashGetValue(hash.get(), "a")), 0, -1);
    });
    char *values[] = {const_cast<char *>(kLong.c_str()), const_cast<char *>("b")};
    failEachAllocation("SLIBStrJoin", [] {}, [&] {
        char *joined = nullptr;
        int size = 0;
        const int r = SLIBStrJoin(values, 2, ",", &joined, &size);
        free(joined);
        return status(r, 0, -1);
    });
    std::string text = kLong + kLong;
    char out[512];
    failEachAllocation("SLIBStrReplace", [] {}, [&] { return atLeast(SLIBStrReplace(text.data(), "v", "ww", out, sizeof out), 0, -1); });
}

TEST(OutOfMemoryUnicode, TextFunctions)
{
    // Beyond the work buffers kept on the stack, and not plain ASCII, which needs no ICU.
    const std::string text = std::string(398, 'a') + "\u00e9";
    std::vector<char> out(2000);
    const int size = static_cast<int>(out.size());
    failEachAllocation("SLIBUnicodeUTF8StrUpper", [] {}, [&] { return status(SLIBUnicodeUTF8StrUpper(text.c_str(), out.data(), size), 400, -1); });
    failEachAllocation("SLIBUnicodeUTF8StrCaseCmp", [] {}, [&] {
        const int r = SLIBUnicodeUTF8StrCaseCmp(text.c_str(), text.c_str());
        return Outcome{r == 0, r == -2};
    });
    failEachAllocation("SLIBUnicodeStrUTF8ToCP", [] {}, [&] { return status(SLIBUnicodeStrUTF8ToCP(15, text.c_str(), out.data(), size), 399, -1); });
}

}  // namespace
