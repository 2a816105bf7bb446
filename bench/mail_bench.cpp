// How long ZOLTMailSendMessage holds its caller against how long the sending process takes
// to deliver the message to a real SMTP server (aiosmtpd) on loopback. Runs inside a
// simulated appliance (it starts one when started outside).
#include <errno.h>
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

namespace {

constexpr int kPort = 2525;
pid_t serverPid = -1;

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
        execl("/usr/bin/python3", "python3", ZOLT_SOURCE_DIR "/tests/fixtures/mail/smtp_server.py", "2525",
              "/tmp/received", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the server's start
}

void prepare()
{
    mkdir("/usr/zolt/zoltman", 0755);
    mkdir("/usr/zolt/zoltman/webman", 0755);
    mkdir("/usr/zolt/zoltman/webman/texts", 0755);
    mkdir("/usr/zolt/zoltman/webman/texts/enu", 0755);
    writeText("/usr/zolt/zoltman/webman/texts/enu/mails",
              "[AutoBlockAdd]\nSubject: Blocked %CLIENT_IP%\n%CLIENT_IP% was blocked on %HOSTNAME% at %DATE% %TIME%.\n");
    writeText("/etc/zoltinfo.conf", "eventsmtp=\"127.0.0.1\"\neventport=\"2525\"\neventmail1=\"admin@example.org\"\n"
                                    "maillang=\"enu\"\n");
}

bool ended(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

void waitEnded(pid_t pid)
{
    while (!ended(pid)) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void BM_MailSendMessageReturns(benchmark::State &state)
{
    for (auto _ : state) {
        const pid_t pid = ZOLTMailSendMessage("AutoBlockAdd", nullptr, nullptr, nullptr);
        state.PauseTiming();
        if (pid <= 0) state.SkipWithError("no sending process");
        else waitEnded(pid);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MailSendMessageReturns)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

void BM_MailDelivered(benchmark::State &state)
{
    for (auto _ : state) {
        const pid_t pid = ZOLTMailSendMessage("AutoBlockAdd", nullptr, nullptr, nullptr);
        if (pid <= 0) state.SkipWithError("no sending process");
        else waitEnded(pid);
    }
}
BENCHMARK(BM_MailDelivered)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char **argv)
{
    zolt::bench::runInsideAppliance(argc, argv);
    if (!zolt::sim::insideSandbox()) return 1;
    prepare();
    startServer();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
    return 0;
}
