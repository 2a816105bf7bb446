// The two lookups whose cost the error state and the wanted-name search used to dominate,
// each beside the least a program could do for the same answer, in one run:
//  - SLIBFileGetKeyValue of a key that is absent from a 100-line file (it records 0x2000)
//    against a plain buffered scan of the same file;
//  - SLIBFileGetKeys of 1,000 wanted names from a 10,000-line file against a scan that
//    keeps the wanted lines in a std::unordered_map (names indexed in a std::unordered_set).
// The files live in a directory of their own under /tmp, removed afterwards.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include <benchmark/benchmark.h>
#include <zolt/key_value.h>

#include "line_scan.h"

namespace {

struct Workspace {
    std::string dir;
    std::string path;
    explicit Workspace(int lines)
    {
        char tmpl[] = "/tmp/zolt-lookup-bench.XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        path = dir + "/settings.conf";
        FILE *out = fopen(path.c_str(), "we");
        if (!out) abort();
        for (int i = 0; i < lines; ++i) fprintf(out, "key%05d=\"value number %d\"\n", i, i);
        if (fclose(out) != 0) abort();
    }
    ~Workspace()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

void BM_GetKeyValueAbsent(benchmark::State &state)
{
    Workspace ws(100);
    char buf[64];
    for (auto _ : state) {
        if (SLIBFileGetKeyValue(ws.path.c_str(), "absent", buf, sizeof buf, 0) != 0) {
            state.SkipWithError("SLIBFileGetKeyValue found the absent key");
            break;
        }
    }
}

void BM_PlainScanAbsent(benchmark::State &state)
{
    Workspace ws(100);
    const char prefix[] = "absent=";
    LineScan scan;
    for (auto _ : state) {
        bool found = false;
        if (!scan.each(ws.path.c_str(), [&](const char *line, size_t) {
                found = strncmp(line, prefix, sizeof prefix - 1) == 0;
                return !found;
            })) {
            state.SkipWithError("fopen failed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

constexpr int kFileLines = 10000;
constexpr int kWanted = 1000;

// Every tenth key of the file.
std::string wantedName(int i)
{
    char name[16];
    snprintf(name, sizeof name, "key%05d", i * (kFileLines / kWanted));
    return name;
}

void BM_GetKeysIndexed(benchmark::State &state)
{
    Workspace ws(kFileLines);
    SLIBSzList *wanted = PslSLIBSzListAlloc(0);
    for (int i = 0; i < kWanted; ++i)
        if (SLIBSzListPush(&wanted, wantedName(i).c_str()) < 0) abort();
    for (auto _ : state) {
        SLIBSzHash *hash = PshSLIBSzHashAlloc(0);
        if (SLIBFileGetKeys(ws.path.c_str(), wanted, &hash, "=") != kWanted) {
            state.SkipWithError("SLIBFileGetKeys missed names");
            SLIBSzHashFree(hash);
            break;
        }
        SLIBSzHashFree(hash);
    }
    SLIBSzListFree(wanted);
}

void BM_ScanIntoHashMap(benchmark::State &state)
{
    Workspace ws(kFileLines);
    std::unordered_set<std::string> wanted;
    for (int i = 0; i < kWanted; ++i) wanted.insert(wantedName(i));
    LineScan scan;
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> found;
        const bool opened = scan.each(ws.path.c_str(), [&](const char *line, size_t n) {
            const char *eq = static_cast<const char *>(memchr(line, '=', n));
            if (eq) {
                std::string key(line, static_cast<size_t>(eq - line));
                if (wanted.count(key) && !found.count(key)) {
                    const char *end = line + n - (line[n - 1] == '\n' ? 1 : 0);
                    found.emplace(std::move(key), std::string(eq + 1, static_cast<size_t>(end - (eq + 1))));
                }
            }
            return found.size() < wanted.size();
        });
        if (!opened) {
            state.SkipWithError("fopen failed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(BM_GetKeyValueAbsent);
BENCHMARK(BM_PlainScanAbsent);
BENCHMARK(BM_GetKeysIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanIntoHashMap)->Unit(benchmark::kMillisecond);
