// Blocking one address on a list of 100,000 records (ZOLTAutoBlockIPAdd: the list mapped
// and copied without the address and expired records, the new record appended, synced,
// renamed) against a plain program doing the same copy through read and write with the
// same filter, the same sync and rename. Runs inside a simulated appliance (it starts one
// when started outside).
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/autoblock.h>

#include "account_files.h"
#include "appliance_bench.h"

namespace {

constexpr int kRecords = 100000;
constexpr char kAddress[] = "10.0.0.1";

void makeList()
{
    std::vector<AUTOBLOCKRECORD> records(kRecords);
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    for (int i = 0; i < kRecords; ++i) records[i] = {now - 100, htonl(0x0b000000u + static_cast<uint32_t>(i) + 1)};
    inet_aton(kAddress, reinterpret_cast<struct in_addr *>(&records[kRecords / 2].iAddr));
    zolt::bench::writeText(ZOLT_AUTOBLOCK_LIST, std::string(reinterpret_cast<const char *>(records.data()),
                                                            records.size() * sizeof records[0]));
    // The event of each block names its user, found in the user database as on a device,
    // whose account files are all there (so the database is built once and then used).
    zolt::bench::writeUserFiles(0);
    zolt::bench::writeText("/etc/zoltinfo.conf", "autoblock_expriedday=\"30\"\n");
}

void BM_AutoBlockIPAdd(benchmark::State &state)
{
    makeList();
    for (auto _ : state) {
        if (ZOLTAutoBlockIPAdd(kAddress) != 0) state.SkipWithError("ZOLTAutoBlockIPAdd failed");
    }
}
BENCHMARK(BM_AutoBlockIPAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: read(2) in 64 KiB blocks under the list's flock, the same filter, write(2) of
// each filtered block, the new record, fsync, rename.
void plainAdd(uint32_t addr, int expireSecs)
{
    const time_t now = time(nullptr);
    const int in = open(ZOLT_AUTOBLOCK_LIST, O_RDONLY);
    const int out = open(ZOLT_AUTOBLOCK_LIST_TMP, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    flock(in, LOCK_EX);
    static AUTOBLOCKRECORD block[8192], kept[8192];
    ssize_t n;
    while ((n = read(in, block, sizeof block)) > 0) {
        size_t count = 0;
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof block[0]; ++i) {
            const AUTOBLOCKRECORD &r = block[i];
            if (r.iTime == 0 || r.iAddr == 0 || r.iAddr == addr) continue;
            if (expireSecs != 0 && now >= static_cast<time_t>(r.iTime) + expireSecs) continue;
            kept[count++] = r;
        }
        if (write(out, kept, count * sizeof kept[0]) < 0) std::exit(1);
    }
    const AUTOBLOCKRECORD fresh{static_cast<uint32_t>(now), addr};
    if (write(out, &fresh, sizeof fresh) < 0 || fsync(out) != 0) std::exit(1);
    close(out);
    close(in);
    rename(ZOLT_AUTOBLOCK_LIST_TMP, ZOLT_AUTOBLOCK_LIST);
}

void BM_PlainReadWriteCopy(benchmark::State &state)
{
    makeList();
    struct in_addr addr {};
    inet_aton(kAddress, &addr);
    for (auto _ : state) plainAdd(addr.s_addr, 30 * 86400);
}
BENCHMARK(BM_PlainReadWriteCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) { return zolt::bench::runBenchmarksInAppliance(argc, argv); }
