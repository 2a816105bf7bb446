// The cache set life cycle with real files and real processes: a small set of three files
// (names, ids with duplicate keys, and one holding secrets) built from two text files.
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/bdb.h>
#include <zolt/error.h>

#include "bdb/cache_set.h"
#include "test_support.h"

using namespace zolt::test;
using namespace zolt::bdb;

namespace {

struct TestSet {
    ZOLTBDB *pName;
    ZOLTBDB *pId;
    ZOLTBDB *pSecret;
};

// Paths of the current test; forked children inherit them.
struct Paths {
    std::string dir, prefix, temp, lock, names, secrets;
};
Paths g;
CacheFileSpec g_files[3];
CacheSetSpec g_spec;

int putLine(ZOLTBDB *db, const std::string &key, const std::string &value)
{
    return ZOLTBDbSet(db, key.c_str(), key.size() + 1, value.c_str(), value.size() + 1);
}

// Builds from "name:id" and "name:secret" lines; notes each run in the file "builds" and
// takes its time when the file "slow" exists.
int buildTestSet(void *record)
{
    auto *set = static_cast<TestSet *>(record);
    std::ofstream(g.dir + "/builds", std::ios::app) << getpid() << "\n";
    if (fileExists(g.dir + "/slow")) usleep(300 * 1000);
    std::ifstream names(g.names);
    for (std::string line; std::getline(names, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) return -1;
        char id[16];
        std::snprintf(id, sizeof id, "%06d", std::atoi(line.c_str() + colon + 1));
        if (putLine(set->pName, line.substr(0, colon), line) != 0 || putLine(set->pId, id, line.substr(0, colon)) != 0)
            return -1;
    }
    std::ifstream secrets(g.secrets);
    for (std::string line; std::getline(secrets, line);)
        if (putLine(set->pSecret, line.substr(0, line.find(':')), line) != 0) return -1;
    return storeSyncTimes(g_spec, set);
}

class CacheSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g.dir = makeTempDir();
        g.prefix = g.dir + "/.db.test";
        g.temp = g.dir + "/.db.test.tmp";
        g.lock = g.dir + "/lock_db_test";
        g.names = g.dir + "/names";
        g.secrets = g.dir + "/secrets";
        g_files[0] = {offsetof(TestSet, pName), ".name", false, false, g.names.c_str(), true};
        g_files[1] = {offsetof(TestSet, pId), ".id", true, false, g.names.c_str(), false};
        g_files[2] = {offsetof(TestSet, pSecret), ".secret", false, true, g.secrets.c_str(), true};
        g_spec = CacheSetSpec{g.prefix.c_str(), g.temp.c_str(), g.lock.c_str(), sizeof(TestSet), g_files,
                              buildTestSet,     "TestDBRebuild", "TestDBOpenFile"};
        writeFile(g.names, "alice:1024\nbob:1025\n");
        writeFile(g.secrets, "alice:AAAA\nbob:BBBB\n");
    }

    static std::string path(const char *suffix) { return g.prefix + suffix; }
    static int builds()
    {
        if (!fileExists(g.dir + "/builds")) return 0;
        const std::string text = readFile(g.dir + "/builds");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    // Rewrites a source with a modification time the cache cannot have seen.
    static void editSource(const std::string &file, const std::string &content, time_t mtime)
    {
        writeFile(file, content);
        struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimes(file.c_str(), times), 0);
    }
    static std::string lookup(ZOLTBDB *db, const std::string &key)
    {
        void *buf = nullptr;
        unsigned cb = 0;
        std::string out = ZOLTBDbGet(db, key.c_str(), key.size() + 1, &buf, &cb) == 0 ? static_cast<char *>(buf) : "<none>";
        std::free(buf);
        return out;
    }
    // Private build directories left behind.
    static int leftovers()
    {
        int n = 0;
        for (const std::string &name : listDir(g.dir)) n += name.find(".tmp.") != std::string::npos;
        return n;
    }
    static TestSet *openLive() { return static_cast<TestSet *>(openLiveSet(g_spec)); }
    static void close(TestSet *set) { closeSet(g_spec, set); }
};

TEST_F(CacheSetTest, FirstOpenBuildsThenOpensWithModesByContent)
{
    TestSet *set = nullptr;
    ASSERT_EQ(openSetAt(g_spec, g.prefix.c_str(), &set), 1);
    EXPECT_EQ(lookup(set->pName, "bob"), "bob:1025");
    EXPECT_EQ(lookup(set->pId, "001024"), "alice");
    EXPECT_EQ(lookup(set->pSecret, "alice"), "alice:AAAA");
    EXPECT_EQ(ZOLTBDbDeprecatedGet(set->pName), 0);
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 0);
    ASSERT_EQ(openSetAt(g_spec, g.prefix.c_str(), &set), 0);  // replaces the set held in the slot
    close(set);

    for (auto [suffix, mode] : std::vector<std::pair<const char *, mode_t>>{{".name", 0644}, {".id", 0644}, {".secret", 0600}}) {
        struct stat st;
        ASSERT_EQ(stat(path(suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 07777, mode) << suffix;
    }
    EXPECT_EQ(builds(), 1);
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(CacheSetTest, SourceEditedBehindTheCacheIsRebuilt)
{
    TestSet *set = openLive();
    ASSERT_NE(set, nullptr);
    // What a rebuild killed half-way left behind goes with the next rebuild.
    const std::string interrupted = g.temp + ".Ab3dE6";
    ASSERT_EQ(mkdir(interrupted.c_str(), 0700), 0);
    writeFile(interrupted + "/.db.test.name", "half");
    editSource(g.names, "alice:1024\nbob:1025\ncarol:1026\n", 1000000);
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 1);
    EXPECT_EQ(lookup(set->pName, "carol"), "carol:1026");
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 0);
    // An earlier time than the stored one is a change too.
    editSource(g.secrets, "alice:ZZZZ\n", 999999);
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 1);
    EXPECT_EQ(lookup(set->pSecret, "alice"), "alice:ZZZZ");
    close(set);
    EXPECT_EQ(builds(), 3);
    EXPECT_EQ(leftovers(), 0);
}

// A source replaced within the second of the set's sync time, its whole-second time stamp
// even set back to the same value, is another version of the source.
TEST_F(CacheSetTest, SourceReplacedWithinTheSecondOfItsSyncIsRebuilt)
{
    TestSet *set = openLive();
    ASSERT_NE(set, nullptr);
    struct stat before;
    ASSERT_EQ(stat(g.names.c_str(), &before), 0);
    const std::string other = g.dir + "/names.new";
    writeFile(other, "alice:1024\nbob:1025\nerin:1027\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(rename(other.c_str(), g.names.c_str()), 0);
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 1);
    EXPECT_EQ(lookup(set->pName, "erin"), "erin:1027");
    EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 0);
    close(set);
}

// A process that still holds the old set after another rebuilt it reopens at its next
// check and sees the new records, without rebuilding again.
TEST_F(CacheSetTest, HolderOfAReplacedSetReopens)
{
    close(openLive());
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = startChild([&] {
        TestSet *held = openLive();
        char c = 'o';
        if (!held || write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) return 10;
        if (checkAndRebuildSet(g_spec, &held) != 1) return 11;
        if (lookup(held->pName, "dave") != "dave:2000") return 12;
        close(held);
        return 0;
    });
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    const std::string old = g.dir + "/old.name";  // keeps the replaced file reachable
    ASSERT_EQ(link(path(".name").c_str(), old.c_str()), 0);
    editSource(g.names, "alice:1024\ndave:2000\n", 2000000);
    TestSet *set = openLive();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(lookup(set->pName, "dave"), "dave:2000");
    EXPECT_EQ(ZOLTBDbDeprecatedGet(set->pName), 0);
    close(set);
    ZOLTBDB *replaced = ZOLTBDbOpen(old.c_str(), O_RDWR, 0);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(ZOLTBDbDeprecatedGet(replaced), 1);
    ZOLTBDbClose(replaced);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(builds(), 2);
}

// Several processes finding the same stale (or missing) set at once: one builds, the others
// use its set; none sees a half-built set and no build directory is left.
TEST_F(CacheSetTest, ConcurrentRebuildsMakeOneCompleteSet)
{
    writeFile(g.dir + "/slow", "");
    std::string names;
    for (int uid = 1024; uid < 1224; ++uid) names += "user" + std::to_string(uid) + ":" + std::to_string(uid) + "\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) editSource(g.names, names, 3000000);
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            children.push_back(startChild([&] {
                TestSet *set = openLive();
                if (!set) return 10;
                const std::string want = round == 0 ? "bob:1025" : "user1223:1223";
                const std::string key = round == 0 ? "bob" : "user1223";
                const bool complete = lookup(set->pName, key) == want && lookup(set->pSecret, "bob") == "bob:BBBB";
                close(set);
                return complete ? 0 : 11;
            }));
        }
        for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);
        EXPECT_EQ(builds(), round + 1);
        EXPECT_EQ(leftovers(), 0);
    }
}

// A cache that cannot be read or trusted is rebuilt from the sources: short, damaged,
// foreign or missing files, one whose build never stored its sync time, a planted link or
// directory (which goes, without the link in it being followed).
TEST_F(CacheSetTest, DamagedOrPlantedFilesAreRebuiltFromTheSources)
{
    const std::string victim = g.dir + "/victim";
    writeFile(victim, "precious");
    const std::vector<std::pair<std::string, std::function<void()>>> damages = {
        {"short", [] { ASSERT_EQ(truncate(path(".name").c_str(), 8191), 0); }},
        {"garbage", [] { writeFile(path(".id"), std::string(8192, 'x')); }},
        {"missing", [] { unlink(path(".secret").c_str()); }},
        {"link", [&] { unlink(path(".secret").c_str()); ASSERT_EQ(symlink(victim.c_str(), path(".secret").c_str()), 0); }},
        {"directory", [&] {
             unlink(path(".id").c_str());
             ASSERT_EQ(mkdir(path(".id").c_str(), 0755), 0);
             ASSERT_EQ(symlink(victim.c_str(), path(".id/link").c_str()), 0);
         }},
        {"no sync time", [] {
             ZOLTBDB *db = ZOLTBDbOpen(path(".secret").c_str(), O_RDWR, 0);
             ASSERT_NE(db, nullptr);
             ASSERT_EQ(ZOLTBDbDelete(db, ZOLT_BDB_KEY_SYNC_TIME, ZOLT_BDB_KEY_SYNC_TIME_LEN), 0);
             ZOLTBDbClose(db);
         }},
    };
    close(openLive());
    int expected = 1;
    for (const auto &[name, damage] : damages) {
        SCOPED_TRACE(name);
        damage();
        TestSet *set = openLive();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(builds(), ++expected);
        EXPECT_EQ(lookup(set->pName, "alice"), "alice:1024");
        EXPECT_EQ(lookup(set->pId, "001025"), "bob");
        EXPECT_EQ(lookup(set->pSecret, "bob"), "bob:BBBB");
        EXPECT_EQ(checkAndRebuildSet(g_spec, &set), 0);
        close(set);
    }
    EXPECT_EQ(readFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(lstat(path(".secret").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(CacheSetTest, WhatCannotBeRepairedFailsClearly)
{
    // A source that is gone makes the check fail; the set stays usable as it was.
    TestSet *set = openLive();
    ASSERT_NE(set, nullptr);
    unlink(g.secrets.c_str());
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(checkAndRebuildSet(g_spec, &set), -1); }), SLIB_E_NOENT);
    EXPECT_EQ(lookup(set->pSecret, "alice"), "alice:AAAA");
    close(set);

    // A build that fails leaves the live set as it was and no build directory.
    editSource(g.names, "alice:1024\nbroken line\n", 4000000);
    set = nullptr;
    ASSERT_EQ(openSetAt(g_spec, g.prefix.c_str(), &set), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(checkAndRebuildSet(g_spec, &set), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(lookup(set->pName, "bob"), "bob:1025");
    close(set);
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(checkAndRebuildSet(g_spec, static_cast<TestSet **>(nullptr)), -1); }), SLIB_E_PARAM);
}

}  // namespace
