// Starting a notification. The call only hands the request to a thread of its own and
// returns: the thread starts the sending program with the request on its standard input
// and waits for it to end. So the caller never waits for the mail server, nor for the
// program to start (in a virtual machine, waking another processor for a new process can
// take longer than the process's whole start), and is left neither a child to reap nor a
// changed signal setting. A process that exits normally first lets its starts finish, so
// that no notification is lost to an exit right after the call.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <zolt/mail.h>

#include "common/log.h"
#include "common/unique_fd.h"
#include "common/write_out.h"
#include "mail/mail_internal.h"
#include "mail/send_request.h"

extern char **environ;

namespace {

constexpr int kExitWaitSeconds = 5;

void logStartFailure(int error)
{
    errno = error;
    zolt::logf(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", __FILE_NAME__, __LINE__, error);
}

// The sendings of this process: handed on but not yet started, and not yet ended. A
// child forked by the caller has none of its parent's (nor the threads that count them).
struct Sendings {
    std::atomic<int> starting{0};
    std::atomic<int> unfinished{0};
    std::atomic<pid_t> last{0};

    Sendings() { (void)pthread_atfork(nullptr, nullptr, forget); }
    static void forget();
};

Sendings &sendings()
{
    static Sendings s;
    return s;
}

void Sendings::forget()
{
    Sendings &s = sendings();
    s.starting = 0;
    s.unfinished = 0;
    s.last = 0;
}

void sleepMilliseconds(int milliseconds)
{
    const timespec t{0, milliseconds * 1000000L};
    nanosleep(&t, nullptr);
}

// Waits at most seconds until counter is 0.
bool waitForZero(const std::atomic<int> &counter, int seconds)
{
    for (int waited = 0; counter > 0; waited += 2) {
        if (waited >= seconds * 1000) return false;
        sleepMilliseconds(2);
    }
    return true;
}

void finishStartsBeforeExit() { (void)waitForZero(sendings().starting, kExitWaitSeconds); }

// A pipe that already holds the whole request, so that the writer never blocks on it and
// never meets a reader that is gone. Its read end; invalid on failure (errno).
zolt::UniqueFd pipeHolding(const std::string &request)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    zolt::UniqueFd reader(ends[0]), writer(ends[1]);
    const int capacity = fcntl(writer.get(), F_GETPIPE_SZ);
    if (capacity < 0) return {};
    if (request.size() > static_cast<size_t>(capacity) &&
        fcntl(writer.get(), F_SETPIPE_SZ, static_cast<int>(request.size())) < 0)
        return {};
    if (fcntl(writer.get(), F_SETFL, O_NONBLOCK) != 0 || !zolt::writeAll(writer.get(), request)) return {};
    return reader;
}

// What the thread needs of the call, copied: the caller may change its environment or
// signal mask as soon as the call returns.
struct Job {
    std::string request;
    sigset_t mask;
    std::vector<std::string> environment;

    std::vector<char *> environmentBlock()
    {
        std::vector<char *> block;
        for (std::string &entry : environment) block.push_back(entry.data());
        block.push_back(nullptr);
        return block;
    }
};

// Starts the sending program: the request on its standard input, /dev/null as its output
// and error, no other descriptor of the caller's (its lock files above all), and the
// caller's signal mask and environment. The process id, or -1 with errno.
pid_t startSender(int request, Job &job)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int error = posix_spawn_file_actions_init(&actions)) {
        errno = error;
        return -1;
    }
    if (int error = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        errno = error;
        return -1;
    }
    int error = posix_spawnattr_setsigmask(&attr, &job.mask);
    if (!error) error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, request, 0);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_RDWR, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    char name[] = "mailsend";
    char *argv[] = {name, nullptr};
    std::vector<char *> environment = job.environmentBlock();
    if (!error) error = posix_spawn(&pid, zolt::mail::kSenderProgram, &actions, &attr, argv, environment.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        errno = error;
        return -1;
    }
    return pid;
}

// The thread of one sending: starts the program, then waits for it to end.
void *startAndWait(void *arg)
{
    std::unique_ptr<Job> job(static_cast<Job *>(arg));
    pid_t pid = -1;
    int error = 0;
    try {
        const zolt::UniqueFd input = pipeHolding(job->request);
        if (input) pid = startSender(input.get(), *job);
        error = errno;
    } catch (const std::bad_alloc &) {
        error = ENOMEM;
    }
    job.reset();
    Sendings &s = sendings();
    if (pid > 0) s.last = pid;
    --s.starting;
    if (pid < 0) {
        logStartFailure(error);
    } else {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    --s.unfinished;
    return nullptr;
}

// A detached thread with every signal blocked (the caller's signals stay with its own
// threads); errno-style result of pthread_create.
int startThread(Job *job)
{
    pthread_attr_t attr;
    sigset_t all;
    sigfillset(&all);
    int error = pthread_attr_init(&attr);
    if (error) return error;
    pthread_t thread;
    error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (!error) error = pthread_attr_setstacksize(&attr, 256 * 1024);
    if (!error) error = pthread_attr_setsigmask_np(&attr, &all);
    if (!error) error = pthread_create(&thread, &attr, startAndWait, job);
    pthread_attr_destroy(&attr);
    return error;
}

int sendMessage(const char *tag, SLIBSzHash **vars, const char *to, const ZOLTMAIL *settings)
{
    const auto request = zolt::mail::makeRequest(tag, vars, to, settings);
    if (!request) {
        logStartFailure(EINVAL);
        return -1;
    }
    auto job = std::make_unique<Job>(Job{zolt::mail::encode(*request), {}, {}});
    pthread_sigmask(SIG_SETMASK, nullptr, &job->mask);
    for (char **entry = environ; entry && *entry; ++entry) job->environment.emplace_back(*entry);
    static const bool exitWaits = atexit(finishStartsBeforeExit) == 0;
    (void)exitWaits;
    Sendings &s = sendings();
    ++s.starting;
    ++s.unfinished;
    const int error = startThread(job.get());
    if (error) {
        --s.starting;
        --s.unfinished;
        logStartFailure(error);
        return -1;
    }
    job.release();  // the thread's now
    return 1;
}

}  // namespace

namespace zolt::mail {

int sendingsUnfinished() { return sendings().unfinished; }

pid_t lastSender() { return sendings().last; }

bool waitForSendings(int seconds) { return waitForZero(sendings().unfinished, seconds); }

}  // namespace zolt::mail

extern "C" int ZOLTMailSendMessage(const char *szTag, SLIBSzHash **ppVars, const char *szTo, const ZOLTMAIL *pSettings)
{
    if (!szTag || !*szTag) return 0;
    try {
        return sendMessage(szTag, ppVars, szTo, pSettings);
    } catch (const std::bad_alloc &) {
        logStartFailure(ENOMEM);
        return -1;
    }
}

extern "C" int ZOLTMailSend(const char *szTag, SLIBSzHash **ppVars)
{
    return ZOLTMailSendMessage(szTag, ppVars, nullptr, nullptr);
}

extern "C" int ZOLTMailSendTo(const char *szTag, SLIBSzHash **ppVars, const char *szTo)
{
    return ZOLTMailSendMessage(szTag, ppVars, szTo, nullptr);
}
