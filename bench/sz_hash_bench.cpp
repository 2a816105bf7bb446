// The string hash against std::unordered_map<std::string, std::string>: 10,000 inserts
// into an empty map, and 10,000 lookups in the filled one.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/sz_hash.h>

namespace {

constexpr int kKeys = 10000;

// Keys shaped like those of the settings files (names with running numbers).
const std::vector<std::string> &keys()
{
    // For example, i = 42 gives "share_00042". The 32-byte buffer leaves room for any five-digit
    // number.
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        char buf[32];
        for (int i = 0; i < kKeys; ++i) {
            std::snprintf(buf, sizeof buf, "share_%05d", i);
            v.emplace_back(buf);
        }
        return v;
    }();
    return k;
}

const std::vector<std::string> &values()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        // Values are paired with keys by index, so values()[i] belongs to keys()[i].
        for (int i = 0; i < kKeys; ++i) out.push_back("/volume1/data" + std::to_string(i));
        return out;
    }();
    return v;
}

SLIBSzHash *filledHash()
{
    SLIBSzHash *h = PshSLIBSzHashAlloc(0);
    // The address of h is passed so the call can replace the pointer. The return is discarded
    // because the keys are distinct and the fill is only for timing.
    for (int i = 0; i < kKeys; ++i) (void)SLIBSzHashSetValue(&h, keys()[i].c_str(), values()[i].c_str());
    return h;
}

void BM_SzHashInsert(benchmark::State &state)
{
    for (auto _ : state) {
        // Each iteration allocates, fills and frees a new hash, so the free is timed along with
        // the 10,000 inserts.
        SLIBSzHash *h = filledHash();
        benchmark::DoNotOptimize(h);
        SLIBSzHashFree(h);
    }
    // Counts inserts rather than iterations, so the two insert benchmarks compare per key.
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_SzHashInsert);

void BM_UnorderedMapInsert(benchmark::State &state)
{
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> m;
        for (int i = 0; i < kKeys; ++i) m[keys()[i]] = values()[i];
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapInsert);

void BM_SzHashLookup(benchmark::State &state)
{
    // Filled once before the timed loop, so only lookups are measured.
    SLIBSzHash *h = filledHash();
    for (auto _ : state)
        for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(SzSLIBSzHashGetValue(h, keys()[i].c_str()));
    state.SetItemsProcessed(state.iterations() * kKeys);
    SLIBSzHashFree(h);
}
BENCHMARK(BM_SzHashLookup);

void BM_UnorderedMapLookup(benchmark::State &state)
{
    std::unordered_map<std::string, std::string> m;
    for (int i = 0; i < kKeys; ++i) m[keys()[i]] = values()[i];
    for (auto _ : state)
        for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(m.find(keys()[i])->second.c_str());
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapLookup);

}  // namespace
