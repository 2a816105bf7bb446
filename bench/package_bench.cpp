// Signed update packages, each side by side with its peer in one run, in a simulated
// appliance (started outside, the program starts itself again in a throw-away one):
//
// - the check of a 6 MiB package (kernel, ram disk and library images, VERSION) against
//   its signed manifest: in the library (ZOLTPackageVerify), through the installed program
//   zolt-package-verify, and `sha256sum` of the same files as the peer;
// - a whole update run of a package whose three images all changed since the last run,
//   signed (the check before the run, every image hashed as it streams onto the flash) and
//   the same without its manifest, with the chip's work per run.
#include <fcntl.h>
#include <sys/stat.h>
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

void BM_UpdateRun(benchmark::State &state)
{
    const bool manifest = state.range(0) != 0;
    static uint32_t round = 100;  // every iteration's images differ from the ones on flash
    const zolt::bench::ChipWorkCounter chip;
    for (auto _ : state) {
        state.PauseTiming();
        zolt::bench::runQuietly({"cp", ZOLT_UPDATER_PATH, std::string(kPackage) + "/updater"});
        writeImages(round += 3);
        // The last run moved the system archive out of the package.
        std::ofstream(std::string(kPackage) + "/hda1.tgz") << "system archive\n";
        if (manifest)
            signPackage();
        else
            unsignPackage();
        state.ResumeTiming();
        zolt::bench::runQuietly({std::string(kPackage) + "/updater"});  // as the front end starts it
    }
    chip.report(state);
}
BENCHMARK(BM_UpdateRun)->ArgName("manifest")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

int main(int argc, char **argv) { return zolt::bench::runBenchmarksInAppliance(argc, argv, prepare); }
