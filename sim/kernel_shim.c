/* The kernel-call shim of the simulated appliance, preloaded into every program that runs
 * inside it. It answers the appliance kernel's private system calls from the profile:
 *
 *   401 (flash kind)     FLASH_KIND=msys sets bit 0 of the first word, nor clears it,
 *                        none fails with ENOSYS as on a kernel without the call
 *   sysinfo              UPTIME=N reports N seconds since boot
 *   405 (driver buffer)  DRIVER_BUFFER_ERRNO=0 succeeds, N fails with errno N (38: no
 *                        such buffer); DRIVER_BUFFER_RELEASE_ERRNO does the same for the
 *                        release (it follows the reserve value when that is 38)
 *
 * An environment variable ZOLT_SIM_<KEY> overrides the profile's KEY for this process
 * and its children. When ZOLT_SIM_CALL_LOG names a file, each answered call appends a
 * line "401 -> R" or "405 ARG -> R ERRNO" to it.
 *
 * It also re-issues the private MTD requests 24 to 26 in the forms the flash emulator can
 * receive whole (kernel_abi.h), a 32-bit program's BLKGETSIZE64 with the argument size the
 * kernel really writes, and, since /proc takes no new files, opens a fixture of
 * the appliance (/run/appliance/fixtures/proc/...) in place of the /proc path it stands
 * for (open, openat, fopen, opendir, stat, lstat and access; the 64-bit forms too).
 * Every other call goes to the kernel unchanged. Plain C
 * with no assumption about the host, so that it builds for any target. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel_abi.h"
#include "profile_value.h"

static uint32_t toBigEndian(uint32_t v)
{
    const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                (unsigned char)v};
    uint32_t out;
    memcpy(&out, b, 4);
    return out;
}

/* The value of KEY: ZOLT_SIM_KEY from the environment, else the profile's KEY, else fallback. */
static const char *setting(const char *key, char *buf, size_t size, const char *fallback)
{
    char env[64];
    snprintf(env, sizeof env, "ZOLT_SIM_%s", key);
    const char *v = getenv(env);
    if (v) return v;
    if (zoltSimProfileValue(ZOLT_SIM_PROFILE_PATH, key, buf, size) == 1) return buf;
    return fallback;
}

static void logCall(const char *fmt, ...)
{
    const char *path = getenv("ZOLT_SIM_CALL_LOG");
    if (!path || !*path) return;
    FILE *out = fopen(path, "ae");
    if (!out) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(out, fmt, ap);
    va_end(ap);
    fclose(out);
}

static long flashKind(uint32_t *words)
{
    char buf[32];
    const char *kind = setting("FLASH_KIND", buf, sizeof buf, "nor");
    long rc = 0;
    if (strcmp(kind, "none") == 0) {
        errno = ENOSYS;
        rc = -1;
    } else if (!words) {
        errno = EFAULT;
        rc = -1;
    } else {
        words[0] = toBigEndian(strcmp(kind, "msys") == 0 ? ZOLT_FLASH_KIND_MSYS : 0);
    }
    logCall("401 -> %ld\n", rc);
    return rc;
}

static long driverBuffer(long reserve)
{
    char buf[32], rbuf[32];
    int err = atoi(setting("DRIVER_BUFFER_ERRNO", buf, sizeof buf, "0"));
    if (reserve != 1) err = atoi(setting("DRIVER_BUFFER_RELEASE_ERRNO", rbuf, sizeof rbuf, err == ENOSYS ? "38" : "0"));
    long rc = err ? -1 : 0;
    logCall("405 %ld -> %ld %d\n", reserve, rc, err);
    if (err) errno = err;
    return rc;
}

long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; i++) a[i] = va_arg(ap, long);
    va_end(ap);
    if (number == ZOLT_SYS_FLASH_KIND) return flashKind((uint32_t *)(uintptr_t)a[0]);
    if (number == ZOLT_SYS_DRIVER_BUFFER) return driverBuffer(a[0]);
    static long (*real)(long, ...);
    if (!real) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    static int (*real)(int, unsigned long, ...);
    if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    switch (request) {
    case ZOLT_MTD_FORMAT: {
        unsigned char units[8] = {0};
        uint32_t be = toBigEndian((uint32_t)(uintptr_t)arg);
        memcpy(units, &be, sizeof be);
        return real(fd, ZOLT_SIM_MTD_FORMAT, units);
    }
    case ZOLT_MTD_PARTITION:
        return real(fd, ZOLT_SIM_MTD_PARTITION, arg);
    case ZOLT_MTD_READ_TABLE:
        return real(fd, ZOLT_SIM_MTD_READ_TABLE, arg);
#if SIZE_MAX == UINT32_MAX
    case BLKGETSIZE64: {
        /* A 32-bit program's request encodes a 4-byte argument although the kernel writes
         * 8; FUSE copies back only the encoded size, so the emulated md0 is asked with the
         * 8-byte encoding. A device that does not know that one gets the original. */
        int rc = real(fd, (unsigned long)_IOR(0x12, 114, uint64_t), arg);
        if (rc == 0 || (errno != ENOTTY && errno != EINVAL)) return rc;
        return real(fd, request, arg);
    }
#endif
    default:
        return real(fd, request, arg);
    }
}

/* The fixture standing for path, or path itself. */
static const char *fixtureFor(const char *path, char *buf, size_t size)
{
    static const char prefix[] = ZOLT_SIM_FIXTURES_PATH;
    if (!path || strncmp(path, "/proc/", 6) != 0) return path;
    if ((size_t)snprintf(buf, size, "%s%s", prefix, path) >= size) return path;
    static int (*realFaccessat)(int, const char *, int, int);
    if (!realFaccessat) realFaccessat = (int (*)(int, const char *, int, int))dlsym(RTLD_NEXT, "faccessat");
    return realFaccessat && realFaccessat(AT_FDCWD, buf, F_OK, 0) == 0 ? buf : path;
}

static mode_t modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define OPEN_LIKE(name)                                                  \
    int name(const char *path, int flags, ...)                          \
    {                                                                    \
        va_list ap;                                                      \
        va_start(ap, flags);                                             \
        mode_t mode = modeArg(flags, ap);                                \
        va_end(ap);                                                      \
        char buf[4096];                                                  \
        static int (*real)(const char *, int, ...);                      \
        if (!real) real = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, #name); \
        if (!real) { errno = ENOSYS; return -1; }                        \
        return real(fixtureFor(path, buf, sizeof buf), flags, mode);     \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                                \
    int name(int dirfd, const char *path, int flags, ...)               \
    {                                                                    \
        va_list ap;                                                      \
        va_start(ap, flags);                                             \
        mode_t mode = modeArg(flags, ap);                                \
        va_end(ap);                                                      \
        char buf[4096];                                                  \
        static int (*real)(int, const char *, int, ...);                 \
        if (!real) real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, #name); \
        if (!real) { errno = ENOSYS; return -1; }                        \
        return real(dirfd, fixtureFor(path, buf, sizeof buf), flags, mode); \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

#define FOPEN_LIKE(name)                                                 \
    FILE *name(const char *path, const char *how)                       \
    {                                                                    \
        char buf[4096];                                                  \
        typedef FILE *(*Fn)(const char *, const char *);                 \
        static Fn real;                                                  \
        if (!real) real = (Fn)dlsym(RTLD_NEXT, #name);                   \
        if (!real) { errno = ENOSYS; return NULL; }                      \
        return real(fixtureFor(path, buf, sizeof buf), how);             \
    }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)

DIR *opendir(const char *path)
{
    char buf[4096];
    typedef DIR *(*Fn)(const char *);
    static Fn real;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "opendir");
    if (!real) {
        errno = ENOSYS;
        return NULL;
    }
    return real(fixtureFor(path, buf, sizeof buf));
}

#define STAT_LIKE(name, type)                                            \
    int name(const char *path, type *st)                                \
    {                                                                    \
        char buf[4096];                                                  \
        static int (*real)(const char *, type *);                        \
        if (!real) real = (int (*)(const char *, type *))dlsym(RTLD_NEXT, #name); \
        if (!real) { errno = ENOSYS; return -1; }                        \
        return real(fixtureFor(path, buf, sizeof buf), st);              \
    }
STAT_LIKE(stat, struct stat)
STAT_LIKE(lstat, struct stat)
STAT_LIKE(stat64, struct stat64)
STAT_LIKE(lstat64, struct stat64)

int access(const char *path, int how)
{
    char buf[4096];
    static int (*real)(const char *, int);
    if (!real) real = (int (*)(const char *, int))dlsym(RTLD_NEXT, "access");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fixtureFor(path, buf, sizeof buf), how);
}

/* The system information call: UPTIME=N in the profile makes the device look booted N
 * seconds ago (the updater refuses to update some devices that have run too long). */
int sysinfo(struct sysinfo *info)
{
    static int (*real)(struct sysinfo *);
    if (!real) real = (int (*)(struct sysinfo *))dlsym(RTLD_NEXT, "sysinfo");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    int rc = real(info);
    char buf[32];
    const char *uptime = setting("UPTIME", buf, sizeof buf, NULL);
    if (rc == 0 && uptime) info->uptime = atol(uptime);
    return rc;
}
