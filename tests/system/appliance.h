// A simulated appliance for whole-program tests: created from a device profile in a
// fresh directory, commands run inside it with the appliance tool, removed at the end.
#pragma once

#include <string>
#include <vector>

namespace zolt::systest {

class Appliance {
public:
    // profile: "standard", "junior" or "msys"; settings: KEY=VALUE lines of the profile.
    explicit Appliance(const std::string &profile, const std::vector<std::string> &settings = {});
    ~Appliance();
    Appliance(const Appliance &) = delete;
    Appliance &operator=(const Appliance &) = delete;

    // The host path of a path inside the appliance ("/etc/zoltinfo.conf").
    std::string path(const std::string &inside) const;
    std::string read(const std::string &inside) const;
    void write(const std::string &inside, const std::string &content, int mode = 0644) const;
    bool exists(const std::string &inside) const;

    // Runs argv inside; returns the exit status (128 + signal when killed), and the
    // combined output when out is given.
    int run(const std::vector<std::string> &argv, std::string *out = nullptr) const;
    // Arms one fault of the flash emulator ("fail-write mtd1 1").
    void fault(const std::string &line) const;
    // The whole flash chip.
    std::string chip() const;
    // A file bound read-only at its own path inside ("/sbin/sfdisk").
    void fixture(const std::string &inside, const std::string &content, int mode = 0755) const;

private:
    std::string dir_;
};

// The tool and the programs of the build under test.
std::string applianceTool();
std::string buildDir();
// Runs a host command; returns its exit status.
int shell(const std::string &cmd);

}  // namespace zolt::systest
