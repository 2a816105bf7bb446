// Helpers of the benchmarks that need the simulated appliance's devices: running inside
// one (started outside, the program starts itself again through sim/appliance-run,
// ZOLT_APPLIANCE_RUN), a benchmark program's whole main, running a peer program quietly, and
// the flash chip's counters of the work measured.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sandbox_guard.h"

namespace zolt::bench {

// Returns when running inside the appliance; otherwise replaces the process with the same
// program started in a throw-away appliance and returns only when that fails.
inline void runInsideAppliance(int argc, char **argv)
{
    if (zolt::sim::insideSandbox()) return;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    std::vector<char *> args = {const_cast<char *>(ZOLT_APPLIANCE_RUN), const_cast<char *>("--"), self};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror(ZOLT_APPLIANCE_RUN);
}

// The machine's load averages, as /proc/loadavg gives them.
inline std::string loadAverage()
{
    std::string line;
    std::getline(std::ifstream("/proc/loadavg"), line);
    return line;
}

// The main of a benchmark program run in a simulated appliance: started outside, it starts
// itself again in a throw-away one; there, prepare (when given) sets the appliance up and
// the benchmarks run, with the load averages before and after beside the figures (timings
// taken side by side mean little without them on a shared machine).
inline int runBenchmarksInAppliance(int argc, char **argv, void (*prepare)() = nullptr)
{
    runInsideAppliance(argc, argv);
    if (!zolt::sim::insideSandbox()) return 1;
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("loadavg_before", loadAverage());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("loadavg_after: %s\n", loadAverage().c_str());
    benchmark::Shutdown();
    return 0;
}

// Runs argv (searched in PATH) with its output discarded and waits for it; a failure ends
// the benchmark, whose figures would mean nothing.
inline void runQuietly(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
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

// bytes pseudo-random bytes into path (a new image for the flash), the same for the same seed.
inline void writePseudoRandom(const std::string &path, size_t bytes, uint32_t seed)
{
    std::vector<char> data(bytes);
    for (char &c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// What the emulated chip did, as its counters file's "chip" line gives it: the figures that
// decide time and wear on real flash, whatever the load of the machine.
struct ChipWork {
    double blocksErased = 0, bytesProgrammed = 0, bytesRead = 0, requests = 0, modelledUs = 0;
};

inline const char *const kFlashCounters = "/run/appliance/flash-counters";

inline void resetChipWork()
{
    std::ofstream(kFlashCounters) << "reset\n";
}

inline ChipWork chipWork()
{
    std::ifstream in(kFlashCounters);
    std::string line;
    ChipWork w;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string name;
        double eraseRequests = 0;
        if (f >> name && name == "chip")
            f >> eraseRequests >> w.blocksErased >> w.bytesProgrammed >> w.bytesRead >> w.requests >> w.modelledUs;
    }
    return w;
}

// Counts the chip's work from here to the end of the benchmark's loop (call it right before
// the loop, then report() after it): blocks erased, bytes programmed and read, requests served, and the chip
// time of the profile's timing model, each per iteration.
// Work done between pause() and resume() (the benchmark's untimed set-up) is left out.
class ChipWorkCounter {
public:
    ChipWorkCounter() { resetChipWork(); }
    void pause() { atPause_ = chipWork(); }
    void resume()
    {
        const ChipWork now = chipWork();
        excluded_.blocksErased += now.blocksErased - atPause_.blocksErased;
        excluded_.bytesProgrammed += now.bytesProgrammed - atPause_.bytesProgrammed;
        excluded_.bytesRead += now.bytesRead - atPause_.bytesRead;
        excluded_.requests += now.requests - atPause_.requests;
        excluded_.modelledUs += now.modelledUs - atPause_.modelledUs;
    }
    void report(benchmark::State &state) const
    {
        const ChipWork w = chipWork();
        const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
        state.counters["blocks_erased"] = (w.blocksErased - excluded_.blocksErased) / n;
        state.counters["bytes_programmed"] = (w.bytesProgrammed - excluded_.bytesProgrammed) / n;
        state.counters["bytes_read"] = (w.bytesRead - excluded_.bytesRead) / n;
        state.counters["requests"] = (w.requests - excluded_.requests) / n;
        state.counters["chip_ms"] = (w.modelledUs - excluded_.modelledUs) / n / 1000.0;
    }

private:
    ChipWork atPause_, excluded_;
};

}  // namespace zolt::bench
