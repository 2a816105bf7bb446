// Renaming one user through the user administration against a plain program that rewrites
// the same text files (passwd, shadow, group, smb.conf) with the same substitutions, on an
// appliance with N users (1,000 to 10,000), 1,000 shares and 1,000 groups, in a simulated
// appliance (started outside, the program starts itself again in a throw-away one). The
// renamed user stands in the lists of 10 shares and 10 groups. Both sides sync each new
// file before it replaces the old one. The renames are timed from the caches just built (the
// first one rewrites every line) and once a dump has written the files.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/user.h>
#include <zolt/user_admin.h>

#include "account_files.h"
#include "appliance_bench.h"

namespace {

constexpr int kShares = 1000;
constexpr int kGroups = 1000;
constexpr int kListsWithUser = 10;  // shares and groups that name the renamed user
constexpr int kRenamed = 5;          // "user5" (uid 1029; 1025 is the guest's)

using zolt::bench::userName;
using zolt::bench::writeText;

std::string readText(const char *path)
{
    std::string text;
    FILE *f = fopen(path, "r");
    if (!f) return text;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
    return text;
}

// The account files of an appliance with n users, the shares and the groups.
void writeDevice(int n)
{
    zolt::bench::writeUserFiles(n);
    std::string group = "#$_@GID__INDEX@_$" + std::to_string(65535 + kGroups) + "$\nroot:x:0:\nusers:x:100:\n";
    for (int g = 1; g <= kGroups; ++g) {
        const std::string first = g <= kListsWithUser ? userName(kRenamed) : userName(6 + g % (n - 5));
        group += "group" + std::to_string(g) + ":x:" + std::to_string(65535 + g) + ":" + first + "," +
                 userName(6 + (g * 7) % (n - 5)) + "\n";
    }
    std::string conf2 = "[global]\n\tsecurity=user\n\tworkgroup=W\n";
    for (int s = 1; s <= kShares; ++s) {
        const std::string name = "share" + std::to_string(s);
        const std::string reader = s <= kListsWithUser ? userName(kRenamed) : userName(6 + s % (n - 5));
        conf2 += "[" + name + "]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody," + reader + ",@group" +
                 std::to_string(s) + ",nobody\n\tcomment=\"\"\n\tpath=/volume1/" + name +
                 "\n\tguest ok=no\n\tbrowseable=yes\n\tftp disable list=no\n\tftp disable modify=no\n"
                 "\tftp disable download=no\n\tread list=nobody," + reader + ",nobody\n\twrite list=nobody,@group" +
                 std::to_string(s) + ",nobody\n\twriteable=no\n";
    }
    writeText("/etc/group", group);
    writeText("/etc/group_desc", "");
    writeText("/usr/zolt/etc/smb.conf", conf2);
}

// The device with n users and warm caches (the first open builds them).
void prepare(int n)
{
    static int prepared = 0;
    if (prepared == n) return;
    writeDevice(n);
    for (const char *prefix : {ZOLT_USER_DB_PREFIX, ZOLT_GROUP_DB_PREFIX})
        for (const char *suffix : {".name.0942", ".misc.0942", ".shadow.0942", ".smb.0942", ".uid.0942", ".id.0942", ".desc.0942"})
            unlink((std::string(prefix) + suffix).c_str());
    unlink(ZOLT_SHARE_DB_PATH);
    ZOLTSHAREDB *shares = ZOLTShareDBOpen();  // builds the group and user caches too
    if (!shares) {
        fprintf(stderr, "building the account caches failed, zolterr=0x%04X\n", SLIBErrorGet());
        exit(1);
    }
    ZOLTShareDBClose(shares);
    prepared = n;
}

// Renames from to to through the user administration; false (the state told) on a failure.
bool renameOnce(const char *from, const char *to, benchmark::State &state)
{
    ZOLTUSER *user = nullptr;
    if (ZOLTUserGet(from, &user) != 0) {
        fprintf(stderr, "ZOLTUserGet(%s) failed, zolterr=0x%04X\n", from, SLIBErrorGet());
        state.SkipWithError("ZOLTUserGet failed");
        return false;
    }
    ZOLTUSER *renamed = nullptr;
    bool ok = true;
    if (ZOLTUserAlloc(&renamed, to, user->szPasswd, -1, -1, user->szDesc, "", "", nullptr) != 0 ||
        ZOLTUserSet(from, renamed) != 0) {
        fprintf(stderr, "ZOLTUserSet(%s) failed, zolterr=0x%04X\n", from, SLIBErrorGet());
        state.SkipWithError("ZOLTUserSet failed");
        ok = false;
    }
    free(user);
    free(renamed);
    return ok;
}

// Renames back and forth. The first rename after the caches are built rewrites every line
// of the account files (nothing shows them to be what a dump wrote); with warmUp, one
// rename and back go before the timed ones, which then show the cost of every later one.
void renameLoop(benchmark::State &state, bool warmUp)
{
    prepare(static_cast<int>(state.range(0)));
    const char *names[2] = {"user5", "renamed5"};
    if (warmUp && !(renameOnce(names[0], names[1], state) && renameOnce(names[1], names[0], state))) return;
    int turn = 0;
    for (auto _ : state) {
        if (!renameOnce(names[turn], names[1 - turn], state)) break;
        turn = 1 - turn;
    }
}

void BM_ZOLTUserSetRename(benchmark::State &state) { renameLoop(state, false); }
void BM_ZOLTUserSetRenameAfterADump(benchmark::State &state) { renameLoop(state, true); }

// ---- the plain program: read each file, substitute, write a synced copy, rename ----

bool replaceFile(const char *path, const std::string &text)
{
    const std::string temp = std::string(path) + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    return close(fd) == 0 && ok && rename(temp.c_str(), path) == 0;
}

// Replaces the name standing as a whole field or list item (between ':', ',', '=' and the
// line's start or end).
std::string substitute(const std::string &text, const std::string &from, const std::string &to)
{
    std::string out;
    out.reserve(text.size() + 64);
    size_t pos = 0;
    for (size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
        const char before = at == 0 ? '\n' : text[at - 1];
        const size_t end = at + from.size();
        const char after = end < text.size() ? text[end] : '\n';
        const bool whole = strchr("\n:,=", before) && strchr("\n:,", after);
        out.append(text, pos, at - pos);
        out += whole ? to : from;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

void BM_PlainRewrite(benchmark::State &state)
{
    prepare(static_cast<int>(state.range(0)));
    const char *names[2] = {"user5", "renamed5"};
    int turn = 0;
    for (auto _ : state) {
        for (const char *path : {"/etc/passwd", "/etc/shadow", "/etc/group", "/usr/zolt/etc/smb.conf"}) {
            const std::string text = readText(path);
            std::string next = substitute(text, names[turn], names[1 - turn]);
            if (std::strcmp(path, "/etc/passwd") == 0)
                next = substitute(next, std::string("/var/services/homes/") + names[turn],
                                  std::string("/var/services/homes/") + names[1 - turn]);
            if (!replaceFile(path, next)) state.SkipWithError("rewrite failed");
        }
        turn = 1 - turn;
    }
}

}  // namespace

BENCHMARK(BM_ZOLTUserSetRename)->Arg(1000)->Arg(4000)->Arg(7000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ZOLTUserSetRenameAfterADump)->Arg(1000)->Arg(4000)->Arg(7000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainRewrite)->Arg(1000)->Arg(4000)->Arg(7000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    zolt::bench::runInsideAppliance(argc, argv);
    if (!zolt::sim::insideSandbox()) return 1;
    mkdir("/var/services", 0755);
    mkdir("/var/services/homes", 0755);
    benchmark::Initialize(&argc, argv);
    std::string load = readText("/proc/loadavg");
    benchmark::AddCustomContext("loadavg_before", load.substr(0, load.find('\n')));
    benchmark::RunSpecifiedBenchmarks();
    load = readText("/proc/loadavg");
    std::printf("loadavg after: %s", load.c_str());
    benchmark::Shutdown();
    return 0;
}
