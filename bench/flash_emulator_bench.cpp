// Raw throughput of an emulated flash partition against a tmpfs file, side by side: dd
// writes 4 MiB and reads them back, on /dev/mtd1 of the standard appliance (moved to span
// 4 MiB and erased first, as flash must be) and on a file in the appliance's /tmp. The
// ratio of the two is the emulator's overhead, against which flash figures can be read.
// Runs inside a simulated appliance; started outside, it starts one for itself.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/mtd.h>

#include "appliance_bench.h"
#include "sandbox_guard.h"

namespace {

constexpr uint32_t kBytes = 4u << 20;
const char *const kImage = "/tmp/bench-image";
const char *const kDevice = "/dev/mtd1";
const char *const kTmpfsFile = "/tmp/bench-target";

void ddWriteThenRead(const std::string &target)
{
    zolt::bench::runQuietly({"dd", std::string("if=") + kImage, "of=" + target, "bs=64k", "conv=notrunc"});
    zolt::bench::runQuietly({"dd", "if=" + target, "of=/dev/null", "bs=64k", "count=64"});
}

void prepareImage()
{
    zolt::bench::runQuietly({"dd", "if=/dev/urandom", std::string("of=") + kImage, "bs=64k", "count=64"});
    // mtd1 (zImage) moved to span 4 MiB of the chip.
    if (ZOLTMTDModifyPartitionSize(kDevice, 0x50040000, kBytes) != 0) std::exit(1);
}

void BM_DdEmulatedPartition(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (ZOLTMTDErasePartition(kDevice) != 0) std::exit(1);
        state.ResumeTiming();
        ddWriteThenRead(kDevice);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_DdEmulatedPartition)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdTmpfsFile(benchmark::State &state)
{
    for (auto _ : state) ddWriteThenRead(kTmpfsFile);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBytes);
}
BENCHMARK(BM_DdTmpfsFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) { return zolt::bench::runBenchmarksInAppliance(argc, argv, prepareImage); }
