// The appliance's system log for tests: a datagram socket at /dev/log (the simulated
// appliance has no log daemon) that collects what every process of the test sends with
// syslog, its own and the programs it starts. Removed again when the object goes.
#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace zolt::test {

class SystemLog {
public:
    // keepText false: messages are taken and dropped, as a log daemon that writes them
    // elsewhere would (text() stays empty).
    explicit SystemLog(bool keepText = true);
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    // Every message received so far, one per line, as syslog sent it ("<pri>date ident: text").
    std::string text() const;
    void clear();

private:
    void collect();

    bool keepText_;
    int socket_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::string text_;
    std::thread reader_;
};

}  // namespace zolt::test
