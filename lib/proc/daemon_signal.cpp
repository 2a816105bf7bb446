#include "proc/daemon_signal.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string_view>

#include "common/unique_fd.h"

namespace zolt {

namespace {

// Reads up to size - 1 bytes of fd into buf, NUL-terminated; the byte count or -1.
ssize_t readHead(int fd, char *buf, size_t size)
{
    size_t total = 0;
    while (total < size - 1) {
        ssize_t n = read(fd, buf + total, size - 1 - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<size_t>(n);
    }
    buf[total] = '\0';
    return static_cast<ssize_t>(total);
}

// True when the process pid runs the program named command.
bool runsCommand(pid_t pid, std::string_view command)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char name[64];
    ssize_t n = readHead(fd.get(), name, sizeof name);
    if (n <= 0) return false;
    std::string_view text(name, static_cast<size_t>(n));
    if (text.back() == '\n') text.remove_suffix(1);
    return text == command;
}

// True when pid names a process, not one of its other threads: a thread id passes the
// name check of its process, and a signal sent to it reaches the whole process.
bool isProcessId(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char status[4096];
    if (readHead(fd.get(), status, sizeof status) <= 0) return false;
    const char *tgid = strstr(status, "\nTgid:");
    return tgid && strtol(tgid + 6, nullptr, 10) == pid;
}

// A descriptor that stays bound to the process pid, so that the process whose name was
// checked is the one that gets the signal; empty where the kernel has no such call.
UniqueFd processHandle(pid_t pid)
{
#ifdef SYS_pidfd_open
    return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    errno = ENOSYS;
    return UniqueFd();
#endif
}

int sendSignal(const UniqueFd &handle, pid_t pid, int sig)
{
#ifdef SYS_pidfd_send_signal
    if (handle) return static_cast<int>(syscall(SYS_pidfd_send_signal, handle.get(), sig, nullptr, 0));
#else
    (void)handle;
#endif
    return kill(pid, sig);
}

}  // namespace

DaemonSignalResult signalDaemon(const char *pidFile, const char *command, int sig)
{
    // Never blocks, whatever the path names (a FIFO put in place of the file).
    UniqueFd file(open(pidFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        if (errno == ENOENT) return {DaemonSignal::NoPidFile, 0};
        return {DaemonSignal::Unreadable, errno};
    }
    char buf[1024];
    ssize_t n = readHead(file.get(), buf, sizeof buf);
    if (n <= 0) return {DaemonSignal::Empty, 0};
    file.reset();

    // The whole number is taken: a value beyond any process id names no process, and is
    // never cut down to some other id.
    errno = 0;
    long value = strtol(buf, nullptr, 10);
    if (value <= 0) return {DaemonSignal::NoPid, 0};
    if (errno == ERANGE || value > INT_MAX) return {DaemonSignal::NotRunning, 0};
    return signalProcess(static_cast<pid_t>(value), command, sig);
}

DaemonSignalResult signalProcess(pid_t pid, const char *command, int sig)
{
    if (pid <= 0) return {DaemonSignal::NotRunning, 0};  // never a process group
    // The handle is taken first, so that the checks below are about the process that
    // gets the signal. The kernel refuses a handle of a thread that is not a process.
    UniqueFd handle = processHandle(pid);
    if (!handle && (errno == ESRCH || errno == EINVAL)) return {DaemonSignal::NotRunning, 0};
    if (!isProcessId(pid) || !runsCommand(pid, command)) return {DaemonSignal::NotRunning, 0};
    if (sendSignal(handle, pid, sig) != 0) {
        if (errno == ESRCH) return {DaemonSignal::NotRunning, 0};
        return {DaemonSignal::Failed, errno};
    }
    return {DaemonSignal::Sent, 0};
}

}  // namespace zolt
