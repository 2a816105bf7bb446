#include "service_support.h"

#include <cstdlib>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace zolt::test {

namespace {

// A pending signal is delivered before any of a higher number (the standard ones before the
// real-time ones), so the marker, numbered above every signal a daemon is sent, is received
// after whatever was sent before it.
constexpr int kMarker = 48;

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <typename Ready>
bool waitFor(Ready ready)
{
    for (int i = 0; i < 500; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void makeParent(const std::string &path)
{
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!dir.empty() && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + dir);
}

}  // namespace

DaemonStandIn::DaemonStandIn(const std::string &name, const std::string &pidFile)
{
    const std::string dir = makeTempDir();
    const std::string program = dir + "/" + name;  // the command name comes from this path
    log_ = dir + "/signals";
    // Under a user-mode emulator the stand-in runs through it, and the process's command
    // name is that of the emulator's path: the emulator is linked under the daemon's name.
    const char *emulator = std::getenv("ZOLT_EMULATOR");
    if (symlink(emulator ? emulator : ZOLT_DAEMON_STANDIN, program.c_str()) != 0)
        throw std::runtime_error("symlink failed");
    makeParent(pidFile);
    pid_ = fork();
    if (pid_ == 0) {
        if (emulator)
            execl(program.c_str(), name.c_str(), ZOLT_DAEMON_STANDIN, pidFile.c_str(), log_.c_str(),
                  static_cast<char *>(nullptr));
        else
            execl(program.c_str(), name.c_str(), pidFile.c_str(), log_.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string expected = std::to_string(pid_) + "\n";
    if (!waitFor([&] { return fileExists(pidFile) && readFile(pidFile) == expected; }))
        throw std::runtime_error("stand-in " + name + " did not start");
}

DaemonStandIn::~DaemonStandIn()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

std::vector<int> DaemonStandIn::received()
{
    auto numbers = [&] {
        std::vector<int> signals;
        for (const std::string &line : linesOf(fileExists(log_) ? readFile(log_) : "")) signals.push_back(std::stoi(line));
        return signals;
    };
    kill(pid_, kMarker);
    ++markers_;
    std::vector<int> signals;
    auto markersIn = [](const std::vector<int> &list) {
        return static_cast<int>(std::count(list.begin(), list.end(), kMarker));
    };
    if (!waitFor([&] {
            signals = numbers();
            return markersIn(signals) == markers_;
        }))
        throw std::runtime_error("stand-in does not answer");
    std::vector<int> fresh;
    for (size_t i = seen_; i < signals.size(); ++i) {
        if (signals[i] != kMarker) fresh.push_back(signals[i]);
    }
    seen_ = signals.size();
    return fresh;
}

pid_t endedPid()
{
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void installRsyncdScript()
{
    const std::string target = "/usr/zolt/etc/rc.d/S84rsyncd.sh";
    mkdir("/usr/zolt/etc", 0755);
    mkdir("/usr/zolt/etc/rc.d", 0755);
    writeFile(target, readFile(ZOLT_SERVICE_FIXTURES "/S84rsyncd.sh"), 0755);
}

std::vector<std::string> rsyncdScriptCalls()
{
    const std::string calls = "/tmp/S84rsyncd.calls";
    return fileExists(calls) ? linesOf(readFile(calls)) : std::vector<std::string>{};
}

}  // namespace zolt::test
