// Account databases and the event log against their peers, in a simulated appliance
// (started outside, the program starts itself again in a throw-away one):
//  - ZOLTUserGet by name on an appliance with 10,000 users against glibc's getpwnam on the
//    same /etc/passwd;
//  - creating 1,000 users through the user set with one dump against newusers (passwd
//    package, MD5-crypt through PAM) creating the same users in the same files;
//  - ZOLTLogSet per event on a full ring against an append and fsync of the same bytes,
//    in the appliance as it is (no log daemon: each system log message costs a connection
//    that fails) and with a log daemon taking the messages, as on the device.
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/bdb.h>
#include <zolt/event_log.h>
#include <zolt/user.h>

#include "account_files.h"
#include "appliance_bench.h"
#include "system_log.h"

namespace {

constexpr int kManyUsers = 10000;
constexpr int kNewUsers = 1000;

using zolt::bench::userName;
using zolt::bench::writeText;

// The account files of an appliance with n users besides root and admin.
void writeAccounts(int n)
{
    zolt::bench::writeUserFiles(n);
    writeText("/etc/group", "root:x:0:\nusers:x:100:\n");
    writeText("/etc/gshadow", "root:*::\nusers:*::\n", 0600);
    writeText("/usr/zolt/etc/smb.conf", "[global]\n\tsecurity=user\n\tworkgroup=W\n");
}

void removeCaches()
{
    for (const char *suffix : {".name.0942", ".misc.0942", ".shadow.0942", ".smb.0942", ".uid.0942"})
        unlink((std::string(ZOLT_USER_DB_PREFIX) + suffix).c_str());
}

// Names looked up, spread over the whole file.
std::string lookupName(int64_t i) { return userName(static_cast<int>(i * 7919 % kManyUsers) + 1); }

void BM_ZOLTUserGet(benchmark::State &state)
{
    ZOLTUSER *user = nullptr;
    int64_t i = 0;
    for (auto _ : state) {
        if (ZOLTUserGet(lookupName(i++).c_str(), &user) != 0) state.SkipWithError("ZOLTUserGet failed");
        benchmark::DoNotOptimize(user);
    }
    free(user);
}

void BM_getpwnam(benchmark::State &state)
{
    int64_t i = 0;
    for (auto _ : state) {
        struct passwd *entry = getpwnam(lookupName(i++).c_str());
        if (!entry) state.SkipWithError("getpwnam failed");
        benchmark::DoNotOptimize(entry);
    }
}

// The users to create: name, password, uid.
std::string newName(int i) { return "new" + std::to_string(i); }

void BM_ZOLTUserDBSet1000AndDump(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        writeAccounts(2);
        removeCaches();
        state.ResumeTiming();
        ZOLTUSERDB *db = ZOLTUserDBOpen();
        ZOLTUSER *user = nullptr;
        bool ok = db != nullptr;
        for (int i = 1; ok && i <= kNewUsers; ++i) {
            const std::string name = newName(i), home = "/var/services/homes/" + name, pw = "pw" + std::to_string(i);
            ok = ZOLTUserAlloc(&user, name.c_str(), pw.c_str(), 2000 + i, 100, "", home.c_str(), "/bin/csh", nullptr) == 0 &&
                 ZOLTUserDBSet(db, nullptr, 0, user) == 0;
        }
        ok = ok && ZOLTUserDBDump(db) == 0;
        free(user);
        ZOLTUserDBClose(db);
        if (!ok) state.SkipWithError("creating users failed");
    }
}

void BM_newusers1000(benchmark::State &state)
{
    std::string list;
    for (int i = 1; i <= kNewUsers; ++i)
        list += newName(i) + ":pw" + std::to_string(i) + ":" + std::to_string(2000 + i) + ":100::/var/services/homes/" +
                newName(i) + ":/bin/csh\n";
    writeText("/tmp/newusers.txt", list, 0600);
    writeText("/etc/login.defs", "ENCRYPT_METHOD MD5\n");
    mkdir("/etc/pam.d", 0755);
    writeText("/etc/pam.d/newusers", "password required pam_unix.so md5\n");
    for (auto _ : state) {
        state.PauseTiming();
        writeAccounts(2);
        zolt::bench::runQuietly({"rm", "-rf", "/var/services/homes"});
        mkdir("/var/services", 0755);
        mkdir("/var/services/homes", 0755);
        state.ResumeTiming();
        zolt::bench::runQuietly({"newusers", "/tmp/newusers.txt"});
    }
}

constexpr const char *kEventText = "User [someone] was created from 192.168.1.10";

void BM_ZOLTLogSetFullRing(benchmark::State &state)
{
    for (auto _ : state)
        if (ZOLTLogSet(3, 1, 0x11800E02, kEventText, nullptr, nullptr, nullptr) != 0) state.SkipWithError("ZOLTLogSet failed");
}

// The same with the device's log daemon taking the system log's messages: the call's own
// message then costs a send, not a failed connection as in an appliance without one.
void BM_ZOLTLogSetFullRingWithLogDaemon(benchmark::State &state)
{
    const zolt::test::SystemLog daemon(false);  // takes the messages as they come and drops them
    for (auto _ : state)
        if (ZOLTLogSet(3, 1, 0x11800E02, kEventText, nullptr, nullptr, nullptr) != 0) state.SkipWithError("ZOLTLogSet failed");
}

void BM_AppendAndFsync(benchmark::State &state)
{
    // The same bytes as one record of the ring.
    const size_t size = 24 + strlen(program_invocation_short_name) + strlen(getenv("USERNAME")) + strlen(kEventText);
    const std::string record(size, 'r');
    for (auto _ : state) {
        int fd = open("/var/log/append.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()) || fsync(fd) != 0)
            state.SkipWithError("append failed");
        close(fd);
    }
}

}  // namespace

BENCHMARK(BM_ZOLTUserGet);
BENCHMARK(BM_getpwnam);
BENCHMARK(BM_ZOLTUserDBSet1000AndDump)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_newusers1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZOLTLogSetFullRing);
BENCHMARK(BM_ZOLTLogSetFullRingWithLogDaemon);
BENCHMARK(BM_AppendAndFsync);

int main(int argc, char **argv)
{
    zolt::bench::runInsideAppliance(argc, argv);
    if (!zolt::sim::insideSandbox()) return 1;
    setenv("USERNAME", "admin", 1);
    writeAccounts(kManyUsers);
    ZOLTUSERDB *db = ZOLTUserDBOpen();  // builds the caches once
    if (!db) return fprintf(stderr, "building the user caches failed\n"), 1;
    ZOLTUserDBClose(db);
    mkdir("/var/log", 0755);
    for (int i = 0; i < 3000; ++i)  // fills and wraps the ring of 65536 bytes
        if (ZOLTLogSet(3, 1, 0x11800E02, kEventText, nullptr, nullptr, nullptr) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
