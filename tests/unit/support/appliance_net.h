// Network state of the simulated appliance for the tests of the network functions: real
// veth ports made by sim/net-setup, and kernel files this machine cannot produce (bond
// flags and port speeds under /sys/class/net, bonding status under /proc/net) written as
// fixtures. Everything made is taken down again when the object goes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zolt::test {

class ApplianceNet {
public:
    ApplianceNet();
    ~ApplianceNet();
    ApplianceNet(const ApplianceNet &) = delete;
    ApplianceNet &operator=(const ApplianceNet &) = delete;

    // Runs sim/net-setup with these profile lines; true when it succeeded.
    bool setUp(const std::string &profile);
    // Writes /sys/class/net/<name>/<path> (directories made as needed).
    void sysNet(const std::string &name, const std::string &path, const std::string &value);
    // Replaces this process's /proc/net with a directory holding only these files
    // (relative names, such as "dev" or "bonding/bond0").
    void procNet(const std::map<std::string, std::string> &files);
    // Installs the recording stand-in of "/etc/rc.network" and returns the calls file.
    static std::string installNetworkScript();
    // Lines of the calls file of the stand-in ("stop", "start"), empty when never called.
    static std::vector<std::string> networkScriptCalls();

private:
    std::vector<std::string> mounts_;
    std::vector<std::string> ports_;
};

// A /proc/net/dev text listing the given interface names.
std::string procNetDev(const std::vector<std::string> &names);

}  // namespace zolt::test
