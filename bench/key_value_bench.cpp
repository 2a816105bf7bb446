// Key/value files against the least a program could do for the same result, on a
// 300-line settings file in a directory under /tmp:
//  - SLIBFileSetKeyValue against the minimal durable rewrite of the same bytes (write a
//    temporary file, fsync, rename);
//  - SLIBFileGetKeyValue of the last key against a plain buffered scan (fopen and a
//    getline loop comparing the line's start).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>
#include <zolt/key_value.h>

#include "line_scan.h"

namespace {

constexpr int kLines = 300;

std::string settings(const char *middleValue)
{
    std::string text;
    char line[96];
    for (int i = 0; i < kLines; ++i) {
        if (i == kLines / 2) snprintf(line, sizeof line, "key%03d=\"%s\"\n", i, middleValue);
        else snprintf(line, sizeof line, "key%03d=\"value number %d of the settings\"\n", i, i);
        text += line;
    }
    return text;
}

// A directory of its own under /tmp with the settings file in it; removed afterwards.
struct Workspace {
    std::string dir;
    std::string path;
    Workspace()
    {
        char tmpl[] = "/tmp/zolt-kv-bench.XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        path = dir + "/zoltinfo.conf";
        writeAll(path, settings("a"));
    }
    ~Workspace()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    static bool writeAll(const std::string &file, const std::string &text)
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        return close(fd) == 0 && ok;
    }
};

void BM_SetKeyValue(benchmark::State &state)
{
    Workspace ws;
    const char *values[2] = {"b", "a"};
    unsigned i = 0;
    for (auto _ : state) {
        if (SLIBFileSetKeyValue(ws.path.c_str(), "key150", values[i++ & 1], SLIB_KV_FORMAT_ZOLTINFO) != 1) {
            state.SkipWithError("SLIBFileSetKeyValue failed");
            break;
        }
    }
}

void BM_MinimalDurableRewrite(benchmark::State &state)
{
    Workspace ws;
    const std::string versions[2] = {settings("b"), settings("a")};
    const std::string temp = ws.path + ".tmp";
    unsigned i = 0;
    for (auto _ : state) {
        const std::string &text = versions[i++ & 1];
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  fsync(fd) == 0;
        ok = fd >= 0 && close(fd) == 0 && ok && rename(temp.c_str(), ws.path.c_str()) == 0;
        if (!ok) {
            state.SkipWithError("rewrite failed");
            break;
        }
    }
}

void BM_GetKeyValue(benchmark::State &state)
{
    Workspace ws;
    char buf[64];
    for (auto _ : state) {
        if (SLIBFileGetKeyValue(ws.path.c_str(), "key299", buf, sizeof buf, 0) <= 0) {
            state.SkipWithError("SLIBFileGetKeyValue failed");
            break;
        }
        benchmark::DoNotOptimize(buf);
    }
}

void BM_PlainScan(benchmark::State &state)
{
    Workspace ws;
    const char prefix[] = "key299=";
    LineScan scan;
    for (auto _ : state) {
        bool found = false;
        if (!scan.each(ws.path.c_str(), [&](const char *line, size_t) {
                found = strncmp(line, prefix, sizeof prefix - 1) == 0;
                return !found;
            })) {
            state.SkipWithError("fopen failed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

BENCHMARK(BM_SetKeyValue);
BENCHMARK(BM_MinimalDurableRewrite);
BENCHMARK(BM_GetKeyValue);
BENCHMARK(BM_PlainScan);
