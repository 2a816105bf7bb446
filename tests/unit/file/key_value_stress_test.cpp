// Key/value files shared by several processes: locked updates are never lost, and a
// writer killed at any moment leaves the old or the new file, never a mixture.
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>

#include "test_support.h"

using namespace zolt::test;

TEST(KeyValueStress, LockedIncrementsAreNeverLost)
{
    const std::string dir = makeTempDir();
    const std::string path = dir + "/counter.conf";
    writeFile(path, "# counter\nother=x\ncount=0\ntail=y\n");
    ASSERT_EQ(SLIBFileLockCheckDir(), 0);

    constexpr int kProcesses = 4;
    constexpr int kRounds = 200;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(startChild([&] {
            for (int round = 0; round < kRounds; ++round) {
                // The others may hold the lock for a while; a minute without it is a fault.
                int waits = 0;
                while (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 5) != 0)
                    if (++waits == 12) return 2;
                char buf[16];
                if (SLIBFileGetKeyValue(path.c_str(), "count", buf, sizeof buf, 0) <= 0) return 3;
                const std::string next = std::to_string(std::stoi(buf) + 1);
                if (SLIBFileSetKeyValue(path.c_str(), "count", next.c_str(), nullptr) != 1) return 4;
                if (SLIBFileUnlock(SLIB_LOCK_ZOLTINFO) != 0) return 5;
            }
            return 0;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(readFile(path), "# counter\nother=x\ncount=" + std::to_string(kProcesses * kRounds) + "\ntail=y\n");
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"counter.conf"});
}

TEST(KeyValueStress, KilledWriterLeavesOldOrNewFile)
{
    const std::string dir = makeTempDir();
    const std::string path = dir + "/settings.conf";
    // Two complete versions of a 300-line file that differ in one long line in the middle,
    // long enough that writing it takes several buffers.
    const std::string valueA(20000, 'a'), valueB(20000, 'b');
    auto version = [](const std::string &blob) {
        std::string text;
        for (int i = 0; i < 300; ++i) {
            if (i == 150) text += "blob=" + blob + "\n";
            else text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
        }
        return text;
    };
    const std::string fileA = version(valueA), fileB = version(valueB);
    writeFile(path, fileA);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 3000);  // microseconds
    int mixtures = 0;
    for (int kill = 0; kill < 300 && mixtures == 0; ++kill) {
        const pid_t writer = startChild([&] {
            for (unsigned i = 0;; ++i) {
                const std::string &value = i % 2 ? valueA : valueB;
                if (SLIBFileSetKeyValue(path.c_str(), "blob", value.c_str(), nullptr) != 1) return 1;
            }
        });
        // A reader meanwhile only ever sees a complete version.
        const std::string seen = readFile(path);
        mixtures += seen != fileA && seen != fileB;
        usleep(pause(random));
        ::kill(writer, SIGKILL);
        EXPECT_EQ(waitChild(writer), -1);
        const std::string left = readFile(path);
        mixtures += left != fileA && left != fileB;
    }
    EXPECT_EQ(mixtures, 0) << "seed " << seed;

    // What a killed writer leaves besides the file is its temporary file, never the file
    // itself; readers and later writers go on with the real file.
    for (const std::string &name : listDir(dir)) {
        if (name == "settings.conf") continue;
        EXPECT_EQ(name.rfind("settings.conf.", 0), 0u) << name;
        EXPECT_EQ(name.size(), std::string("settings.conf.XXXXXX").size()) << name;
    }
    char buf[16];
    EXPECT_EQ(SLIBFileGetKeyValue(path.c_str(), "key299", buf, sizeof buf, 0), 10);
    EXPECT_EQ(SLIBFileSetKeyValue(path.c_str(), "blob", valueA.c_str(), nullptr), 1);
    EXPECT_TRUE(readFile(path) == fileA);
}
