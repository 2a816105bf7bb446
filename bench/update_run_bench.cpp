// A whole update run against the floor of its flash work, in one simulated appliance: a
// standard device on firmware 2.0.0.540 gets the demo's package (kernel 1.6 MiB, ram disk
// 2 MiB, libraries 2.4 MiB). Each iteration runs the updater from /volume1/upd@te as the
// front end does: analysis, backup of every partition, erase/write/compare of the three
// images, the migrations. The peer writes and verifies the same three images on the same
// partitions with `flashcp -v`, one run per image, and the run's floor (below) does its byte
// movement in one process and starts only the programs the run must start. The updater's peak resident memory is
// reported as a counter (kilobytes, from the child's resource usage), and both report the
// chip's work per iteration (blocks erased, bytes programmed and read, modelled chip time).
//
// Started outside, it creates the appliance with sim/appliance-run and starts itself again
// inside it; the appliance is removed at the end.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "appliance_bench.h"
#include "sandbox_guard.h"

namespace {

const char *const kPackage = "/volume1/upd@te";

struct Image {
    const char *file;
    size_t bytes;
    const char *device;
};

const Image kImages[] = {
    {"zImage", 0x1a0000, "/dev/mtd1"},
    {"rd.bin", 0x200000, "/dev/mtd2"},
    {"AllLib.tgz", 0x260000, "/dev/mtd3"},
};

void preparePackage()
{
    mkdir(kPackage, 0755);
    const std::string updater = std::string(kPackage) + "/updater";
    zolt::bench::runQuietly({"cp", ZOLT_UPDATER_PATH, updater});
    std::ofstream(std::string(kPackage) + "/VERSION")
        << "unique=\"zoltrana_ixp420_ds207_2hd\"\nmajorversion=\"2\"\nminorversion=\"1\"\n"
           "buildphase=\"0\"\nbuildnumber=\"903\"\nextractsize=\"180000\"\n";
    uint32_t seed = 7;
    for (const Image &image : kImages) zolt::bench::writePseudoRandom(std::string(kPackage) + "/" + image.file, image.bytes, seed++);
}

// Runs the updater as the front end does; returns its peak resident memory in kilobytes.
long runUpdater()
{
    pid_t pid = fork();
    if (pid == 0) {
        const std::string updater = std::string(kPackage) + "/updater";
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(updater.c_str(), updater.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "update_run_bench: the update failed (status %d)\n", status);
        std::exit(1);
    }
    return usage.ru_maxrss;
}

// What changes between one iteration's package and the last one's: nothing (the same
// firmware again), every image (as from the old firmware to the demo's), or the kernel only.
enum Change { kNothing, kEveryImage, kKernelOnly };

void BM_UpdateRun(benchmark::State &state)
{
    const auto change = static_cast<Change>(state.range(0));
    static uint32_t round = 100;  // across the framework's calls: every package differs from the last
    long peak = 0;
    const zolt::bench::ChipWorkCounter chip;
    for (auto _ : state) {
        if (change != kNothing) {
            state.PauseTiming();
            for (const Image &image : kImages) {
                if (change == kKernelOnly && std::string(image.file) != "zImage") continue;
                zolt::bench::writePseudoRandom(std::string(kPackage) + "/" + image.file, image.bytes, round++);
            }
            state.ResumeTiming();
        }
        peak = runUpdater();
    }
    chip.report(state);
    state.counters["peak_rss_kB"] = static_cast<double>(peak);
}
BENCHMARK(BM_UpdateRun)
    ->ArgName("change")
    ->Arg(kNothing)
    ->Arg(kEveryImage)
    ->Arg(kKernelOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_FlashcpOfTheSameImages(benchmark::State &state)
{
    const zolt::bench::ChipWorkCounter chip;
    for (auto _ : state) {
        for (const Image &image : kImages)
            zolt::bench::runQuietly({"flashcp", "-v", std::string(kPackage) + "/" + image.file, image.device});
    }
    chip.report(state);
}
BENCHMARK(BM_FlashcpOfTheSameImages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The floor of the run: its own byte movement done in one process, plus the programs the
// run must still start. Per iteration: every partition read and saved to a synced file;
// each image's erase blocks erased, written and read back; then the programs this
// device's migrations hand work to: the database service's start script (started
// directly, as the run starts it) and the command lines (the photo folder's permissions,
// the old media database, the database dumps, the indexer), through the shell as the run
// starts them. Each iteration's images differ from the last ones in every block.
const char *const kKeptCommands[] = {
    "/usr/bin/find /var/services/photo/ -type d -name @eaDir -exec /bin/chmod -R 777 \"{}\" \\;",
    "su -l admin -c \"/usr/zolt/pgsql/bin/dropdb mediaserver\"",
    "/usr/zolt/pgsql/bin/pg_dump -C -o -U admin photo > '/volume1/.@pgsql_upgrade/photo.sql'",
    "/usr/zolt/pgsql/bin/pg_dump -C -o -U admin download > '/volume1/.@pgsql_upgrade/download.sql'",
    "/usr/zolt/pgsql/bin/pg_dump -C -o -U admin surveillance > '/volume1/.@pgsql_upgrade/surveillance.sql'",
    "/usr/zolt/pgsql/bin/pg_dump -C -o -U admin roundcubemail > '/volume1/.@pgsql_upgrade/roundcubemail.sql'",
    "/usr/zolt/bin/zoltindex -R all",
};

const char *const kDatabaseStart[] = {"/usr/zolt/etc/rc.d/S20pgsql.sh", "start", nullptr};

// Starts argv[0] without a shell and with an empty environment, and waits for it.
void startDirectly(const char *const argv[])
{
    const pid_t pid = fork();
    if (pid == 0) {
        char *const environment[] = {nullptr};
        execve(argv[0], const_cast<char *const *>(argv), environment);
        _exit(255);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
}

void saveEveryPartition()
{
    std::vector<char> chunk(128 * 1024);
    for (int i = 0; i < 8; ++i) {
        const std::string device = "/dev/mtd" + std::to_string(i);
        const int in = open(device.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) break;  // the last partition read
        const std::string saved = "/volume1/floor-backup-" + std::to_string(i);
        const int out = open(saved.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ssize_t n;
        while ((n = read(in, chunk.data(), chunk.size())) > 0) {
            if (write(out, chunk.data(), static_cast<size_t>(n)) != n) std::exit(1);
        }
        if (n < 0 || fsync(out) != 0) std::exit(1);
        close(out);
        close(in);
    }
}

void eraseWriteAndReadBack(const Image &image)
{
    const int in = open((std::string(kPackage) + "/" + image.file).c_str(), O_RDONLY | O_CLOEXEC);
    const int dev = open(image.device, O_RDWR | O_CLOEXEC);
    mtd_info_user info{};
    if (in < 0 || dev < 0 || ioctl(dev, MEMGETINFO, &info) != 0) std::exit(1);
    std::vector<char> want(info.erasesize), have(info.erasesize);
    for (uint32_t at = 0; at < image.bytes; at += info.erasesize) {
        const size_t n = std::min<size_t>(info.erasesize, image.bytes - at);
        erase_info_user range{at, info.erasesize};
        if (pread(in, want.data(), n, at) != static_cast<ssize_t>(n) || ioctl(dev, MEMERASE, &range) != 0 ||
            pwrite(dev, want.data(), n, at) != static_cast<ssize_t>(n) ||
            pread(dev, have.data(), n, at) != static_cast<ssize_t>(n) || memcmp(want.data(), have.data(), n) != 0)
            std::exit(1);
    }
    close(in);
    close(dev);
}

void BM_FloorOfTheRun(benchmark::State &state)
{
    static uint32_t round = 5000;
    const zolt::bench::ChipWorkCounter chip;
    for (auto _ : state) {
        state.PauseTiming();
        for (const Image &image : kImages) zolt::bench::writePseudoRandom(std::string(kPackage) + "/" + image.file, image.bytes, round++);
        state.ResumeTiming();
        saveEveryPartition();
        for (const Image &image : kImages) eraseWriteAndReadBack(image);
        startDirectly(kDatabaseStart);
        for (const char *line : kKeptCommands) (void)std::system((std::string(line) + " >/dev/null 2>&1").c_str());
    }
    chip.report(state);
}
BENCHMARK(BM_FloorOfTheRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Outside: an appliance like the demo's, and this program again inside it.
int startInsideDemoAppliance(char **argv)
{
    char dir[] = "/tmp/zolt-update-bench.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string appliance = std::string(dir) + "/appliance";
    const std::string tool = ZOLT_APPLIANCE_RUN;
    int rc = std::system((tool + " create " + appliance + " --profile standard FW_BUILD=540 >/dev/null").c_str());
    if (rc == 0) {
        std::system(("mkdir -p " + appliance + "/fixtures/initrd && : > " + appliance + "/fixtures/initrd/.present")
                        .c_str());
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            std::string cmd = tool + " run " + appliance + " -- " + self;
            for (char **a = argv + 1; *a; ++a) cmd += std::string(" '") + *a + "'";
            rc = std::system(cmd.c_str());
        }
    }
    std::system((tool + " remove " + appliance + " && rmdir " + dir).c_str());
    return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!zolt::sim::insideSandbox()) return startInsideDemoAppliance(argv);
    preparePackage();
    runUpdater();  // the first run moves the kernel partition's end; later runs repeat the same work
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
