// How long ZOLTMailSendMessage holds its caller against how long the sending process takes
// to deliver the message to a real SMTP server (aiosmtpd) on loopback. Runs inside a
// simulated appliance (it starts one when started outside).
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>
#include <zolt/mail.h>

#include "appliance_bench.h"
#include "mail/mail_internal.h"

namespace {

// Port the server listens on. startServer passes the same number to the script as the literal
// "2525", and prepare writes it into eventport, so all three must change together.
constexpr int kPort = 2525;
pid_t serverPid = -1;

// Exits the whole program on any failure to open, write or close, because a missing template or
// configuration would make every measurement meaningless.
void writeText(const char *path, const char *text)
{
    FILE *f = fopen(path, "w");
    if (!f || fputs(text, f) < 0 || fclose(f) != 0) {
        std::perror(path);
        std::exit(1);
    }
}

void startServer()
{
    zolt::bench::runQuietly({"ip", "link", "set", "lo", "up"});
    serverPid = fork();
    if (serverPid == 0) {
        // The child becomes the SMTP server on port 2525 and writes what it receives under
        // /tmp/received. Its pid stays in serverPid, so main can stop it after the benchmarks.
        execl("/usr/bin/python3", "python3", ZOLT_SOURCE_DIR "/tests/fixtures/mail/smtp_server.py", "2525",
              "/tmp/received", static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit leaves the parent's stdio buffers and atexit handlers
        // alone in the forked copy.
        _exit(127);
    }
    // There is no readiness check. A server that takes longer than three seconds to listen fails
    // the first sendings, and the benchmarks skip with an error.
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the server's start
}

void prepare()
{
    // mkdir does not create parents, so each level is made in turn. Errors such as an existing
    // directory are ignored.
    mkdir("/usr/zolt/zoltman", 0755);
    mkdir("/usr/zolt/zoltman/webman", 0755);
    mkdir("/usr/zolt/zoltman/webman/texts", 0755);
    mkdir("/usr/zolt/zoltman/webman/texts/enu", 0755);
    writeText("/usr/zolt/zoltman/webman/texts/enu/mails",
              "[AutoBlockAdd]\nSubject: Blocked %CLIENT_IP%\n%CLIENT_IP% was blocked on %HOSTNAME% at %DATE% %TIME%.\n");
    writeText("/etc/zoltinfo.conf", "eventsmtp=\"127.0.0.1\"\neventport=\"2525\"\neventmail1=\"admin@example.org\"\n"
                                    "maillang=\"enu\"\n");
}

// Until every sending of this process has ended (the sending program delivered and exited).
void waitDelivered()
{
    while (zolt::mail::sendingsUnfinished() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void BM_MailSendMessageReturns(benchmark::State &state)
{
    for (auto _ : state) {
        // The result is kept so the check can run after timing is paused; only the call itself is
        // measured.
        const int started = ZOLTMailSendMessage("AutoBlockAdd", nullptr, nullptr, nullptr);
        state.PauseTiming();
        if (started != 1) state.SkipWithError("the sending was not handed on");
        // Waiting for delivery outside the timed part keeps sendings from piling up across
        // iterations.
        waitDelivered();
        state.ResumeTiming();
    }
}
// Real time is used because the work happens in other processes while this one sleeps. Fifty fixed
// iterations bound the run, since each one is a real delivery.
BENCHMARK(BM_MailSendMessageReturns)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

void BM_MailDelivered(benchmark::State &state)
{
    for (auto _ : state) {
        if (ZOLTMailSendMessage("AutoBlockAdd", nullptr, nullptr, nullptr) != 1)
            state.SkipWithError("the sending was not handed on");
        // Unlike the benchmark above, the wait is timed here, so the figure covers hand-off plus
        // delivery.
        waitDelivered();
    }
}
BENCHMARK(BM_MailDelivered)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char **argv)
{
    zolt::bench::runInsideAppliance(argc, argv);
    // runInsideAppliance is expected to carry the run into the appliance. If this process is still
    // outside, it must not write /etc and /usr/zolt.
    if (!zolt::sim::insideSandbox()) return 1;
    prepare();
    startServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server is stopped and reaped only after every benchmark, because all of them deliver to
    // it.
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    return 0;
}
