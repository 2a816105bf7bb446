// Signed update packages, each side by side with its peer in one run, in a simulated
// appliance (started outside, the program starts itself again in a throw-away one):
//
// - the check of a 6 MiB package (kernel, ram disk and library images, VERSION) against
//   its signed manifest: in the library (ZOLTPackageVerify), through the installed program
//   zolt-package-verify, and `sha256sum` of the same files as the peer;
// - a whole update run of a package whose three images all changed since the last run,
//   signed (the check before the run, every image hashed as it streams onto the flash) and
//   the same without its manifest, alternating in one loop, with the chip's work per run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/package.h>

#include "appliance_bench.h"

namespace {

const char *const kPackage = "/volume1/upd@te";
const char *const kKey = "/tmp/bench-signing";

const struct {
    const char *file;
    size_t bytes;
} kImages[] = {{"zImage", 0x1a0000}, {"rd.bin", 0x200000}, {"AllLib.tgz", 0x260000}};

void writeImages(uint32_t seed)
{
    for (const auto &image : kImages) zolt::bench::writePseudoRandom(std::string(kPackage) + "/" + image.file, image.bytes, seed++);
}

void signPackage() { zolt::bench::runQuietly({ZOLT_PACKAGE_SIGN, "sign", std::string(kKey) + ".key", kPackage}); }

void unsignPackage()
{
    unlink((std::string(kPackage) + "/" ZOLT_PACKAGE_MANIFEST).c_str());
    unlink((std::string(kPackage) + "/" ZOLT_PACKAGE_SIGNATURE).c_str());
}

// The 6 MiB package, signed by a key the device trusts.
void prepare()
{
    mkdir(kPackage, 0755);
    std::ofstream(std::string(kPackage) + "/VERSION")
        << "unique=\"zoltrana_ixp420_ds207_2hd\"\nmajorversion=\"2\"\nminorversion=\"1\"\n"
           "buildphase=\"0\"\nbuildnumber=\"903\"\nextractsize=\"180000\"\n";
    writeImages(7);
    zolt::bench::runQuietly({ZOLT_PACKAGE_SIGN, "keygen", kKey});
    mkdir(ZOLT_PACKAGE_KEY_DIR, 0755);
    zolt::bench::runQuietly({"cp", std::string(kKey) + ".pub", ZOLT_PACKAGE_KEY_DIR "/bench.pub"});
    signPackage();
}

void BM_VerifyLibrary(benchmark::State &state)
{
    char why[256];
    for (auto _ : state) {
        if (ZOLTPackageVerify(kPackage, 1, why, sizeof why) != ZOLT_PACKAGE_VERIFIED) {
            state.SkipWithError(why);
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 6 * 1024 * 1024);
}
BENCHMARK(BM_VerifyLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_VerifyProgram(benchmark::State &state)
{
    for (auto _ : state) zolt::bench::runQuietly({ZOLT_PACKAGE_VERIFY, kPackage});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 6 * 1024 * 1024);
}
BENCHMARK(BM_VerifyProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Sha256sumOfTheSameFiles(benchmark::State &state)
{
    const std::string dir = kPackage;
    for (auto _ : state)
        zolt::bench::runQuietly({"sha256sum", dir + "/VERSION", dir + "/zImage", dir + "/rd.bin", dir + "/AllLib.tgz"});
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 6 * 1024 * 1024);
}
BENCHMARK(BM_Sha256sumOfTheSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Processor time (user and system) of the waited-for children so far.
double childrenCpuMs()
{
    struct rusage u = {};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Each iteration runs the update twice, with and without the manifest, in alternating
// order, so that both meet the same load of the machine: the counters give each one's
// wall and processor (the updater's own) time and the ratio of the wall times. Every run
// writes images that differ from the ones on flash.
void BM_UpdateRunWithAndWithoutManifest(benchmark::State &state)
{
    static uint32_t round = 100;
    double wall[2] = {}, cpu[2] = {};
    const zolt::bench::ChipWorkCounter chip;
    int64_t n = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int manifest = (k + n) % 2;
            zolt::bench::runQuietly({"cp", ZOLT_UPDATER_PATH, std::string(kPackage) + "/updater"});
            writeImages(round += 3);
            // The last run moved the system archive out of the package.
            std::ofstream(std::string(kPackage) + "/hda1.tgz") << "system archive\n";
            if (manifest)
                signPackage();
            else
                unsignPackage();
            const double t0 = nowMs(), c0 = childrenCpuMs();
            zolt::bench::runQuietly({std::string(kPackage) + "/updater"});  // as the front end starts it
            wall[manifest] += nowMs() - t0;
            cpu[manifest] += childrenCpuMs() - c0;
        }
        ++n;
    }
    const double runs = static_cast<double>(n > 0 ? n : 1);
    chip.report(state);
    for (const char *counter : {"blocks_erased", "bytes_programmed", "bytes_read", "chip_ms"})
        state.counters[counter] = state.counters[counter] / 2;  // per update run
    state.counters["without_ms"] = wall[0] / runs;
    state.counters["with_ms"] = wall[1] / runs;
    state.counters["ratio"] = wall[0] > 0 ? wall[1] / wall[0] : 0;
    state.counters["without_cpu_ms"] = cpu[0] / runs;
    state.counters["with_cpu_ms"] = cpu[1] / runs;
}
BENCHMARK(BM_UpdateRunWithAndWithoutManifest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(15.0);

}  // namespace

int main(int argc, char **argv) { return zolt::bench::runBenchmarksInAppliance(argc, argv, prepare); }
