// The flash stage against its peers, in the standard simulated appliance:
//  - the erase, write and compare cycle of UPDTDoPatch for one 2 MiB image against
//    `flashcp -v` of the same image on the same emulated partition (mtd1, moved to span
//    exactly 2 MiB so both erase the same blocks), and against the floor of the same work
//    in one process (erase, write and compare per erase block); each iteration writes the
//    other of two images that differ in every block; each with the chip's work per cycle;
//  - the peak resident memory of the whole flash stage (plan, backup, write, compare) with
//    1 MiB and with 6 MiB of images, measured in a child process: images are streamed, so
//    the two peaks should be the same.
// Runs inside a simulated appliance; started outside, it starts one for itself.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <mtd/mtd-user.h>
#include <zolt/mtd.h>

#include "appliance_bench.h"
#include "flash_write.h"
#include "patch_plan.h"
#include "progress.h"
#include "run_context.h"
#include "sandbox_guard.h"

namespace {

constexpr uint32_t kImageBytes = 2u << 20;
constexpr uint32_t kZImageBase = 0x50040000;
const char *const kPackage = "/volume1/upd@te";
const char *const kDevice = "/dev/mtd1";

void die(const char *what)
{
    std::fprintf(stderr, "flash_write_bench: %s failed\n", what);
    std::exit(1);
}

void writeRandom(const std::string &path, size_t bytes, uint32_t seed = 0)
{
    std::vector<char> data(bytes);
    uint32_t x = static_cast<uint32_t>(bytes) * 2654435761u + seed;
    for (char &c : data) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Two images of 2 MiB that differ in every block: each iteration writes the other one, so
// that every block of the partition changes as from one firmware to the next.
class AlternatingImage {
public:
    AlternatingImage()
    {
        for (int i = 0; i < 2; ++i) writeRandom(variant(i), kImageBytes, static_cast<uint32_t>(i + 1));
    }
    // Puts the next variant at the package's "zImage" (timing paused by the caller).
    void next()
    {
        const std::string image = std::string(kPackage) + "/zImage";
        unlink(image.c_str());
        if (link(variant(turn_ ^= 1).c_str(), image.c_str()) != 0) die("linking the image");
    }

private:
    static std::string variant(int i) { return std::string(kPackage) + "/zImage." + std::to_string(i); }
    static inline int turn_ = 0;  // across the framework's calls: each image differs from the one written last
};

std::vector<ZOLTFISENTRY> readDirectory()
{
    int bytes = 0;
    int n = ZOLTMTDGetPartitionInfo(updt::currentRun().gszDevMtdPartition, nullptr, 0, &bytes);
    if (n <= 0) die("reading the directory");
    std::vector<ZOLTFISENTRY> dir(static_cast<size_t>(n));
    if (ZOLTMTDGetPartitionInfo(updt::currentRun().gszDevMtdPartition, dir.data(), bytes, &bytes) != n) die("reading the directory");
    return dir;
}

// The kernel's directory entry as the appliance was made; the write cycles move it.
ZOLTFISENTRY g_kernelAsMade{};

void noteKernelAsMade()
{
    for (const ZOLTFISENTRY &entry : readDirectory()) {
        if (strcmp(entry.name, "zImage") == 0) g_kernelAsMade = entry;
    }
    if (!g_kernelAsMade.name[0]) die("finding the kernel's entry");
}

// Gives mtd1 and the kernel's entry back their place and size as made.
void restoreKernelAsMade()
{
    ZOLTFISUPDATE update{};
    memcpy(update.szName, g_kernelAsMade.name, sizeof update.szName - 1);
    update.flash_base = g_kernelAsMade.flash_base;
    update.size = g_kernelAsMade.size;
    update.data_length = g_kernelAsMade.data_length;
    if (ZOLTMTDModifyPartitionSize(kDevice, ZOLTBE32(g_kernelAsMade.flash_base), ZOLTBE32(g_kernelAsMade.size)) != 0 ||
        ZOLTMTDModifyFISEntry(updt::currentRun().gszDevMtdPartition, &update) != 0)
        die("restoring the kernel's partition");
}

void removeImages()
{
    for (const char *f : {"zImage", "rd.bin", "AllLib.tgz"}) unlink((std::string(kPackage) + "/" + f).c_str());
}

// The plan of one row: zImage over exactly the image's 2 MiB.
void planOnlyZImage()
{
    UPDTSelectLayout(0);
    for (int i = 0; i < updt::currentRun().gnPartition; ++i) updt::currentRun().gPatchInfo[i].fneedupdate = 0;
    PATCHINFO &row = updt::currentRun().gPatchInfo[1];
    row.start = kZImageBase;
    row.size = kImageBytes;
    row.datalen = kImageBytes;
    row.balance = 0;
    row.fneedupdate = 1;
}

// Runs writeImage once per iteration, each time on the other of the two images (put in
// place, then prepare() run, with the timing and the chip's counting paused), and reports
// the chip's work and the bytes per cycle. With movePartition, mtd1 first spans exactly the
// image, so that every peer erases the same blocks as the updater's plan.
template <typename WriteImage, typename Prepare>
void alternatingImageCycles(benchmark::State &state, bool movePartition, WriteImage writeImage, Prepare prepare)
{
    removeImages();
    AlternatingImage images;
    if (movePartition && ZOLTMTDModifyPartitionSize(kDevice, kZImageBase, kImageBytes) != 0) die("moving mtd1");
    zolt::bench::ChipWorkCounter chip;
    for (auto _ : state) {
        state.PauseTiming();
        chip.pause();
        images.next();
        prepare();
        chip.resume();
        state.ResumeTiming();
        writeImage(std::string(kPackage) + "/zImage");
    }
    chip.report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
}

// The write stage as a run does it: after the backup of the partition (not timed, as the
// peers have none), whose files tell which blocks must change.
void BM_UpdtDoPatchCycle(benchmark::State &state)
{
    std::vector<ZOLTFISENTRY> dir;
    alternatingImageCycles(
        state, true, [&](const std::string &) {
            if (UPDTDoPatch(dir.data(), static_cast<int>(dir.size())) != 0) die("UPDTDoPatch");
        },
        [&] {
            dir = readDirectory();
            size_t kernel = 0;
            while (kernel < dir.size() && strcmp(dir[kernel].name, "zImage") != 0) ++kernel;
            if (kernel == dir.size() || UPDTBackupOldPartition(&dir[kernel], 1) != 0) die("the backup of zImage");
            planOnlyZImage();
        });
}
BENCHMARK(BM_UpdtDoPatchCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlashcpVerify(benchmark::State &state)
{
    alternatingImageCycles(state, true,
                           [](const std::string &image) { zolt::bench::runQuietly({"flashcp", "-v", image, kDevice}); }, [] {});
}
BENCHMARK(BM_FlashcpVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the same work in one process: per erase block, one erase, one write and one
// read-back compare of the whole block.
void BM_EraseWriteCompareFloor(benchmark::State &state)
{
    alternatingImageCycles(state, true, [](const std::string &image) {
        const int in = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        const int dev = open(kDevice, O_RDWR | O_CLOEXEC);
        mtd_info_user info{};
        if (in < 0 || dev < 0 || ioctl(dev, MEMGETINFO, &info) != 0) die("opening the image and the device");
        std::vector<char> want(info.erasesize), have(info.erasesize);
        for (uint32_t at = 0; at < kImageBytes; at += info.erasesize) {
            erase_info_user range{at, info.erasesize};
            if (pread(in, want.data(), want.size(), at) != static_cast<ssize_t>(want.size()) ||
                ioctl(dev, MEMERASE, &range) != 0 ||
                pwrite(dev, want.data(), want.size(), at) != static_cast<ssize_t>(want.size()) ||
                pread(dev, have.data(), have.size(), at) != static_cast<ssize_t>(have.size()) || want != have)
                die("the erase, write and compare of a block");
        }
        close(in);
        close(dev);
    }, [] {});
}
BENCHMARK(BM_EraseWriteCompareFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

// The whole flash stage in a child: plan, backup, write and compare. Returns the child's
// peak resident memory above its resident memory when it began, in KiB.
long flashStagePeakKb(int mebibytes)
{
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const long start = statusKb("VmRSS:");
        UPDTSelectLayout(0);
        const std::vector<ZOLTFISENTRY> dir = readDirectory();
        if (UPDTInitPatchInfo(dir.data(), static_cast<int>(dir.size())) != 0) _exit(1);
        if (UPDTBackupOldPartition(dir.data(), static_cast<int>(dir.size())) != 0) _exit(2);
        if (UPDTDoPatch(dir.data(), static_cast<int>(dir.size())) != 0) _exit(3);
        if (UPDTRollBack(dir.data(), static_cast<int>(dir.size())) != 0) _exit(4);
        long grown = statusKb("VmHWM:") - start;
        if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(5);
        _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || grown < 0) die("the flash stage");
    (void)mebibytes;
    return grown;
}

void BM_FlashStagePeakMemory(benchmark::State &state)
{
    const int mebibytes = static_cast<int>(state.range(0));
    restoreKernelAsMade();  // the whole stage plans from the directory as made
    removeImages();
    const std::string pkg(kPackage);
    if (mebibytes == 1) {
        writeRandom(pkg + "/zImage", 1u << 20);
    } else {  // 1 + 2.5 + 2.5 MiB
        writeRandom(pkg + "/zImage", 1u << 20);
        writeRandom(pkg + "/rd.bin", 5u << 19);
        writeRandom(pkg + "/AllLib.tgz", 5u << 19);
    }
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, flashStagePeakKb(mebibytes));
    state.counters["peak_rss_growth_kib"] = static_cast<double>(peak);
    state.counters["image_mib"] = mebibytes;
}
BENCHMARK(BM_FlashStagePeakMemory)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv)
{
    zolt::bench::runInsideAppliance(argc, argv);
    if (!zolt::sim::insideSandbox()) return 1;
    mkdir("/var/log", 0755);
    mkdir(kPackage, 0755);
    updt::RunContext run;
    const updt::RunScope runScope{run};
    std::snprintf(run.gszPackageDir, sizeof run.gszPackageDir, "%s", kPackage);
    UPDTSelectLayout(0);
    noteKernelAsMade();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
