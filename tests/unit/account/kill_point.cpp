// The counted calls stand in for the C library's own: each passes on to the next
// definition of the same name (the C library's, or a sanitizer's in front of it).
#include "kill_point.h"

// <unistd.h> stays out: with 64-bit file offsets it names pwrite64 for pwrite.
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <sys/types.h>

#include <cstring>

namespace zolt::test {

namespace {

unsigned g_events = 0;
long g_target = 0;
long g_count = 0;
char g_skip[256] = "";

// Counts one call; dies when it is the chosen one.
void count(unsigned event, const char *path)
{
    if (!(g_events & event)) return;
    if (path && g_skip[0] && std::strncmp(path, g_skip, std::strlen(g_skip)) == 0) return;
    if (++g_count == g_target) raise(SIGKILL);
}

template <typename F>
F next(const char *name)
{
    static_assert(sizeof(F) == sizeof(void *));
    void *symbol = dlsym(RTLD_NEXT, name);
    F f;
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

}  // namespace

void killAtCall(unsigned events, long n, const std::string &skipPrefix)
{
    g_events = n > 0 ? events : 0;
    g_target = n;
    g_count = 0;
    snprintf(g_skip, sizeof g_skip, "%s", skipPrefix.c_str());
}

long countedCalls() { return g_count; }

}  // namespace zolt::test

using zolt::test::count;

extern "C" {

int rename(const char *from, const char *to)
{
    static auto real = zolt::test::next<int (*)(const char *, const char *)>("rename");
    count(zolt::test::kKillRename, to);
    return real(from, to);
}

int fsync(int fd)
{
    static auto real = zolt::test::next<int (*)(int)>("fsync");
    count(zolt::test::kKillFsync, nullptr);
    return real(fd);
}

int unlink(const char *path)
{
    static auto real = zolt::test::next<int (*)(const char *)>("unlink");
    count(zolt::test::kKillUnlink, path);
    return real(path);
}

ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset)
{
    static auto real = zolt::test::next<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    count(zolt::test::kKillPwrite, nullptr);
    return real(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t offset)
{
    static auto real = zolt::test::next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    count(zolt::test::kKillPwrite, nullptr);
    return real(fd, buf, n, offset);
}

}  // extern "C"
