// Runs an external program directly (no shell, no path search) and waits for it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/lock.h>

#include "common/error_site.h"

namespace {

// Clears SA_NOCLDWAIT for the duration of the call so the child's status can be collected,
// and sets it again afterwards when the caller had it.
class ChildStatusCollection {
public:
    ChildStatusCollection()
    {
        struct sigaction action {};
        if (sigaction(SIGCHLD, nullptr, &action) == 0 && (action.sa_flags & SA_NOCLDWAIT)) {
            hadNoCldWait_ = true;
            action.sa_flags &= ~SA_NOCLDWAIT;
            sigaction(SIGCHLD, &action, nullptr);
        }
    }
    ~ChildStatusCollection()
    {
        if (!hadNoCldWait_) return;
        struct sigaction action {};
        if (sigaction(SIGCHLD, nullptr, &action) == 0) {
            action.sa_flags |= SA_NOCLDWAIT;
            sigaction(SIGCHLD, &action, nullptr);
        }
    }
    ChildStatusCollection(const ChildStatusCollection &) = delete;
    ChildStatusCollection &operator=(const ChildStatusCollection &) = delete;

private:
    bool hadNoCldWait_ = false;
};

[[noreturn]] void execChild(const char *path, char *const argv[])
{
    int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO) close(devNull);
    }
    SLIBFileLockCloseAll();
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

extern "C" int SLIBProcExec(const char *path, const char *arg1, const char *arg2, const char *arg3,
                            const char *arg4)
{
    if (!path) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    // argv[0] is the path itself; the list ends at the first null argument.
    const char *args[] = {path, arg1, arg2, arg3, arg4, nullptr};
    char *argv[6] = {};
    for (int i = 0; i < 5 && args[i]; ++i) argv[i] = const_cast<char *>(args[i]);

    int result;
    {
        ChildStatusCollection collect;
        pid_t pid = fork();
        if (pid == 0) execChild(path, argv);
        result = pid < 0 ? -1 : waitForChild(pid);
    }
    if (result == -1) ZOLT_SET_ERR(SLIB_E_EXEC);
    return result;
}
