// Download service settings against the cost of one key: ZOLTDownStovernInfoSet (all 37
// download keys, under the settings lock) against one SLIBFileSetKeyValue of a single key,
// both on the same appliance settings file "/etc/zoltinfo.conf" of 300 other lines plus
// the download keys; ZOLTINFOSetKeyValue of the single key shows what the lock adds.
// Runs inside a simulated appliance; started outside, it starts one for itself.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <benchmark/benchmark.h>
#include <zolt/download.h>
#include <zolt/key_value.h>

#include "appliance_bench.h"

namespace {

void writeSettings()
{
    FILE *out = fopen(SLIB_ZOLTINFO_CONF, "w");
    if (!out) abort();
    for (int i = 0; i < 300; ++i) fprintf(out, "key%03d=\"value number %d of the settings\"\n", i, i);
    fclose(out);
    ZOLTDOWNSTOVERNINFO info{};
    if (ZOLTDownStovernInfoSet(&info) != 0) abort();
}

ZOLTDOWNSTOVERNINFO record(int n)
{
    ZOLTDOWNSTOVERNINFO info{};
    info.iEnabled = n & 1;
    info.iUlRate = n;
    info.iDlRate = n + 1;
    info.iBtEncrypt = 1;
    info.usNzbPort = 119;
    strcpy(info.szWhen, "0-24");
    strcpy(info.szNzbServer, "news.example.net");
    return info;
}

void BM_DownStovernInfoSet(benchmark::State &state)
{
    writeSettings();
    const ZOLTDOWNSTOVERNINFO infos[2] = {record(1), record(2)};
    unsigned i = 0;
    for (auto _ : state) {
        if (ZOLTDownStovernInfoSet(&infos[i++ & 1]) != 0) {
            state.SkipWithError("ZOLTDownStovernInfoSet failed");
            break;
        }
    }
}

void BM_SetKeyValueOneKey(benchmark::State &state)
{
    writeSettings();
    const char *values[2] = {"100", "200"};
    unsigned i = 0;
    for (auto _ : state) {
        if (SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, "download_ul_rate", values[i++ & 1], SLIB_KV_FORMAT_ZOLTINFO) != 1) {
            state.SkipWithError("SLIBFileSetKeyValue failed");
            break;
        }
    }
}

// The same single key written under the settings lock, for scale: what the lock costs.
void BM_ZoltinfoSetKeyValueOneKey(benchmark::State &state)
{
    writeSettings();
    const char *values[2] = {"100", "200"};
    unsigned i = 0;
    for (auto _ : state) {
        if (ZOLTINFOSetKeyValue("download_ul_rate", values[i++ & 1]) != 0) {
            state.SkipWithError("ZOLTINFOSetKeyValue failed");
            break;
        }
    }
}

BENCHMARK(BM_DownStovernInfoSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoltinfoSetKeyValueOneKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKeyValueOneKey)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) { return zolt::bench::runBenchmarksInAppliance(argc, argv); }
