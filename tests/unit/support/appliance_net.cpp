/*
 * Sets up and takes down the simulated appliance's network state for tests. The constructor mounts
 * an empty tmpfs over /sys/class/net. setUp records the names on NET_PORTS= lines and runs
 * sim/net-setup on the profile. sysNet and procNet place fixture files under /sys/class/net and
 * over this process's /proc/net. Each successful mount goes into mounts_ and each listed port into
 * ports_. The destructor deletes those ports first, then detaches the mounts in reverse order of
 * mounting.
 */
#include "appliance_net.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace fs = std::filesystem;

namespace zolt::test {
namespace {

constexpr char kCallsFile[] = "/var/log/rc.network.calls";

void mountScratch(const std::string &dir, std::vector<std::string> &mounts)
{
    fs::create_directories(dir);
    // The tmpfs hides whatever the host has at dir, so fixture writes stay in memory. The path is
    // recorded only after the mount succeeds, so the destructor never unmounts a path that was not
    // mounted.
    if (mount("scratch", dir.c_str(), "tmpfs", 0, "mode=0755") != 0) throw std::runtime_error("cannot mount " + dir);
    mounts.push_back(dir);
}

}  // namespace

ApplianceNet::ApplianceNet() { mountScratch("/sys/class/net", mounts_); }

ApplianceNet::~ApplianceNet()
{
    for (const std::string &port : ports_) {
        if (std::system(("ip link del " + port + " 2>/dev/null").c_str()) != 0) {
            // Already gone with its peer.
        }
    }
    // MNT_DETACH lets the unmount succeed even while a file there is still open. Reverse order
    // takes a later mount down before an earlier one.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
}

bool ApplianceNet::setUp(const std::string &profile)
{
    const std::string path = makeTempDir() + "/profile";
    writeFile(path, profile);
    std::istringstream lines(profile);
    for (std::string line; std::getline(lines, line);) {
        // rfind at position 0 matches only lines that start with NET_PORTS=, and substr(10) skips
        // exactly those ten characters. For example, NET_PORTS="eth0 eth1" splits into the words
        // "eth0 and eth1", and erasing the quotes leaves eth0 and eth1.
        if (line.rfind("NET_PORTS=", 0) != 0) continue;
        std::istringstream names(line.substr(10));
        for (std::string name; names >> name;) {
            std::erase(name, '"');
            // Ports are recorded before the script runs, so the destructor tries to delete them
            // even if net-setup fails partway.
            if (!name.empty()) ports_.push_back(name);
        }
    }
    const std::string command = std::string(ZOLT_SOURCE_DIR) + "/sim/net-setup " + path;
    return std::system(command.c_str()) == 0;
}

void ApplianceNet::sysNet(const std::string &name, const std::string &path, const std::string &value)
{
    const fs::path file = fs::path("/sys/class/net") / name / path;
    fs::create_directories(file.parent_path());
    writeFile(file, value);
}

void ApplianceNet::procNet(const std::map<std::string, std::string> &files)
{
    const std::string dir = makeTempDir();
    for (const auto &[name, content] : files) {
        fs::create_directories((fs::path(dir) / name).parent_path());
        writeFile(dir + "/" + name, content);
    }
    // /proc/net is /proc/self/net: covering this process's own entry covers it for the
    // functions under test, which run in this process.
    const std::string target = "/proc/" + std::to_string(getpid()) + "/net";
    if (mount(dir.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + target);
    }
    mounts_.push_back(target);
}

std::string ApplianceNet::installNetworkScript()
{
    fs::copy_file(std::string(ZOLT_SOURCE_DIR) + "/sim/net/rc.network", "/etc/rc.network",
                  fs::copy_options::overwrite_existing);
    fs::remove(kCallsFile);
    return kCallsFile;
}

std::vector<std::string> ApplianceNet::networkScriptCalls()
{
    std::vector<std::string> calls;
    if (!fileExists(kCallsFile)) return calls;
    std::istringstream lines(readFile(kCallsFile));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

std::string procNetDev(const std::vector<std::string> &names)
{
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
        "carrier compressed\n";
    for (const std::string &name : names) {
        // Names are right-aligned in six columns, so "eth0" gets two leading spaces and names of
        // six or more characters get none; every counter is zero.
        text += std::string(name.size() < 6 ? 6 - name.size() : 0, ' ') + name +
                ":       0       0    0    0    0     0          0         0        0       0    0    0    0     0 "
                "      0          0\n";
    }
    return text;
}

}  // namespace zolt::test
