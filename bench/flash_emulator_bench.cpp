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

#include "sandbox_guard.h"

namespace {

constexpr uint32_t kBytes = 4u << 20;
const char *const kImage = "/tmp/bench-image";
const char *const kDevice = "/dev/mtd1";
const char *const kTmpfsFile = "/tmp/bench-target";

void run(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
}

void ddWriteThenRead(const std::string &target)
{
    run({"dd", std::string("if=") + kImage, "of=" + target, "bs=64k", "conv=notrunc"});
    run({"dd", "if=" + target, "of=/dev/null", "bs=64k", "count=64"});
}

void prepareImage()
{
    run({"dd", "if=/dev/urandom", std::string("of=") + kImage, "bs=64k", "count=64"});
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

int main(int argc, char **argv)
{
    if (!zolt::sim::insideSandbox()) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return 1;
        self[n] = '\0';
        std::vector<char *> args = {const_cast<char *>(ZOLT_APPLIANCE_RUN), const_cast<char *>("--"), self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror(ZOLT_APPLIANCE_RUN);
        return 1;
    }
    prepareImage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
