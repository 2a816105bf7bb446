// Keyed cache files against the same operations called directly on the dbopen handle, on a
// B-tree file of 10,000 records in a directory under /tmp:
//  - ZOLTBDbGet of random existing keys (copied into the caller's growable buffer) against
//    DB->get;
//  - ZOLTBDbSet replacing the values of random existing keys against DB->put.
#include <db_185.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/bdb.h>

namespace {

constexpr int kRecords = 10000;

// Keys are 10 bytes plus the terminating NUL, e.g. "USER000042" and '\0', 11 bytes. Lookups must
// pass the same length.
std::string keyOf(int i)
{
    char key[32];
    snprintf(key, sizeof key, "USER%06d", i);
    return std::string(key, strlen(key) + 1);
}

// Values also keep their NUL in the stored size.
std::string valueOf(int i)
{
    char value[128];
    snprintf(value, sizeof value, "user%06d:x:%d:100:a user of the bench:/var/services/homes/user%06d:/bin/csh", i,
             1024 + i, i);
    return std::string(value, strlen(value) + 1);
}

// A cache file of kRecords records in a directory of its own; removed afterwards.
struct Workspace {
    std::string dir;
    std::string path;
    ZOLTBDB *db = nullptr;
    std::vector<std::string> keys;
    // Each failure aborts, since every benchmark needs the full file. The keys are kept so the
    // loops can pick existing ones without formatting them.
    Workspace()
    {
        char tmpl[] = "/tmp/zolt-bdb-bench.XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        path = dir + "/.db.bench";
        db = ZOLTBDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        if (!db) abort();
        for (int i = 0; i < kRecords; ++i) {
            keys.push_back(keyOf(i));
            const std::string v = valueOf(i);
            if (ZOLTBDbSet(db, keys.back().data(), keys.back().size(), v.data(), v.size()) != 0) abort();
        }
    }
    // The handle is closed before the file is unlinked. rmdir succeeds only once that one file is
    // gone.
    ~Workspace()
    {
        ZOLTBDbClose(db);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    // Gives the benchmarks the handle behind the cache, so direct calls use the same open file and
    // records.
    DB *raw() const { return static_cast<DB *>(db->pDb); }
};

// Built on the first call and shared by all four benchmarks, so the set loops rewrite values that
// later runs read.
Workspace &workspace()
{
    static Workspace w;
    return w;
}

void BM_ZoltGet(benchmark::State &state)
{
    Workspace &w = workspace();
    // Both get benchmarks use seed 1, so they fetch the same key sequence; both set benchmarks use
    // seed 2.
    std::mt19937 rng(1);
    // buf and cb carry over between calls, so the same buffer is passed back each time and freed
    // once after the loop.
    void *buf = nullptr;
    unsigned cb = 0;
    for (auto _ : state) {
        const std::string &k = w.keys[rng() % kRecords];
        if (ZOLTBDbGet(w.db, k.data(), k.size(), &buf, &cb) != 0) state.SkipWithError("get failed");
        benchmark::DoNotOptimize(buf);
    }
    free(buf);
}
BENCHMARK(BM_ZoltGet);

void BM_DbGetDirect(benchmark::State &state)
{
    Workspace &w = workspace();
    DB *db = w.raw();
    std::mt19937 rng(1);
    for (auto _ : state) {
        const std::string &k = w.keys[rng() % kRecords];
        DBT key{const_cast<char *>(k.data()), k.size()};
        // Left empty for get to fill; value.data then points at the library's storage, so there is
        // nothing to free.
        DBT value{};
        if (db->get(db, &key, &value, 0) != 0) state.SkipWithError("get failed");
        benchmark::DoNotOptimize(value.data);
    }
}
BENCHMARK(BM_DbGetDirect);

void BM_ZoltSet(benchmark::State &state)
{
    Workspace &w = workspace();
    std::mt19937 rng(2);
    // Every set writes the same value, valueOf(7), over an existing key, so the record count stays
    // at kRecords.
    const std::string v = valueOf(7);
    for (auto _ : state) {
        const std::string &k = w.keys[rng() % kRecords];
        if (ZOLTBDbSet(w.db, k.data(), k.size(), v.data(), v.size()) != 0) state.SkipWithError("set failed");
    }
}
BENCHMARK(BM_ZoltSet);

void BM_DbPutDirect(benchmark::State &state)
{
    Workspace &w = workspace();
    DB *db = w.raw();
    std::mt19937 rng(2);
    const std::string v = valueOf(7);
    for (auto _ : state) {
        const std::string &k = w.keys[rng() % kRecords];
        DBT key{const_cast<char *>(k.data()), k.size()};
        DBT value{const_cast<char *>(v.data()), v.size()};
        if (db->put(db, &key, &value, 0) != 0) state.SkipWithError("put failed");
    }
}
BENCHMARK(BM_DbPutDirect);

}  // namespace
