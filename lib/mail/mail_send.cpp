// Starting a notification: the sending program is started with the request on its
// standard input, and a thread of the caller's waits for it to end. The caller goes on as
// soon as the program runs: it never waits for the mail server, nor for a copy of its own
// address space, and is left neither a child to reap nor a changed signal setting.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <zolt/mail.h>

#include "common/log.h"
#include "common/unique_fd.h"
#include "common/write_out.h"
#include "mail/send_request.h"

extern char **environ;

namespace {

void logStartFailure(int error)
{
    errno = error;
    zolt::logf(LOG_ERR, "%s:%d Failed to fork(). errno=[%d/%m]", __FILE_NAME__, __LINE__, error);
}

// A pipe that already holds the whole request, so that the caller never blocks on it and
// never meets a reader that is gone. Its read end is returned; invalid on failure (errno).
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

// Starts the sending program: the request on its standard input, /dev/null as its output
// and error, and no other descriptor of the caller's (its lock files above all). The
// process id, or -1 with errno.
pid_t startSender(int request)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int error = posix_spawn_file_actions_adddup2(&actions, request, 0);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_RDWR, 0);
    if (!error) error = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    char name[] = "mailsend";
    char *argv[] = {name, nullptr};
    if (!error) error = posix_spawn(&pid, zolt::mail::kSenderProgram, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        errno = error;
        return -1;
    }
    return pid;
}

// Senders whose waiting thread could not be started: reaped by a later call.
std::mutex unreapedLock;
std::vector<pid_t> unreaped;

void reapEnded()
{
    std::lock_guard<std::mutex> hold(unreapedLock);
    std::erase_if(unreaped, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

void *waitForSender(void *arg)
{
    const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// A detached thread with every signal blocked (the caller's signals stay with its own
// threads) waits for pid, so that no zombie is left behind.
void reapWhenEnded(pid_t pid)
{
    pthread_attr_t attr;
    sigset_t all;
    sigfillset(&all);
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_attr_setstacksize(&attr, 256 * 1024) == 0 && pthread_attr_setsigmask_np(&attr, &all) == 0 &&
                  pthread_create(&thread, &attr, waitForSender, reinterpret_cast<void *>(static_cast<intptr_t>(pid))) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        std::lock_guard<std::mutex> hold(unreapedLock);
        unreaped.push_back(pid);
    }
}

}  // namespace

extern "C" int ZOLTMailSendMessage(const char *szTag, SLIBSzHash **ppVars, const char *szTo, const ZOLTMAIL *pSettings)
{
    if (!szTag || !*szTag) return 0;
    reapEnded();
    try {
        const auto request = zolt::mail::makeRequest(szTag, ppVars, szTo, pSettings);
        if (!request) {
            logStartFailure(EINVAL);
            return -1;
        }
        const zolt::UniqueFd input = pipeHolding(zolt::mail::encode(*request));
        const pid_t pid = input ? startSender(input.get()) : -1;
        if (pid < 0) {
            logStartFailure(errno);
            return -1;
        }
        reapWhenEnded(pid);
        return pid;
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
