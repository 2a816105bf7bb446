// Runs an external program directly (no shell, no path search) and waits for it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/lock.h>

#include "common/fail.h"

namespace {

// Makes the child's exit status collectable for the duration of the call: a caller that
// ignores SIGCHLD or sets SA_NOCLDWAIT would have the kernel reap the child, and the wait
// would see no status at all. The caller's action is put back afterwards.
class ChildStatusCollection {
public:
    ChildStatusCollection()
    {
        if (sigaction(SIGCHLD, nullptr, &saved_) != 0) return;
        if (saved_.sa_handler != SIG_IGN && !(saved_.sa_flags & SA_NOCLDWAIT)) return;
        struct sigaction collect = saved_;
        if (collect.sa_handler == SIG_IGN) collect.sa_handler = SIG_DFL;
        collect.sa_flags &= ~SA_NOCLDWAIT;
        changed_ = sigaction(SIGCHLD, &collect, nullptr) == 0;
    }
    ~ChildStatusCollection()
    {
        if (changed_) sigaction(SIGCHLD, &saved_, nullptr);
    }
    ChildStatusCollection(const ChildStatusCollection &) = delete;
    ChildStatusCollection &operator=(const ChildStatusCollection &) = delete;

private:
    struct sigaction saved_ {};
    bool changed_ = false;
};

// The child starts the program with nothing of the caller's but what it is given: no
// descriptor above standard error, no blocked signal and no ignored signal (a daemon
// started with SIGTERM ignored could not be stopped).
void resetInheritance()
{
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        const long max = sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) close(static_cast<int>(fd));
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action {};
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
    }
}

[[noreturn]] void execChild(const char *path, char *const argv[])
{
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO) close(devNull);
    }
    // The lock table forgets its streams (their descriptors go with the rest below); a
    // failed close changes nothing for the program about to run.
    if (SLIBFileLockCloseAll() != 0) {
    }
    resetInheritance();
    setsid();
    if (chdir("/") != 0) {
        // Still run the program; the working directory is only a courtesy.
    }
    char *const emptyEnvironment[] = {nullptr};
    execve(path, argv, emptyEnvironment);
    _exit(255);
}

int waitForChild(pid_t pid)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno == ECHILD ? 0 : -1;
    if (WIFSIGNALED(status) || (status & 0x7f) != 0) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

extern "C" int SLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2, const char *szArg3,
                            const char *szArg4)
{
    if (!szPath) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    // argv[0] is the path itself; the list ends at the first null argument.
    const char *args[] = {szPath, szArg1, szArg2, szArg3, szArg4, nullptr};
    char *argv[6] = {};
    for (int i = 0; i < 5 && args[i]; ++i) argv[i] = const_cast<char *>(args[i]);

    int result;
    {
        ChildStatusCollection collect;
        pid_t pid = fork();
        if (pid == 0) execChild(szPath, argv);
        result = pid < 0 ? -1 : waitForChild(pid);
    }
    if (result == -1)
        return ZOLT_FAIL(-1, SLIB_E_EXEC, "%s: not started, not waited for, or ended by a signal", szPath);
    return result;
}
