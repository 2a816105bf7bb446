/*
 * Collects syslog datagrams sent to /dev/log. The constructor binds a datagram socket there, opens
 * a stop pipe and starts a reader thread running collect, which appends each message to text_
 * under lock_. The destructor writes to the pipe to end the reader before removing the socket file
 * and closing the descriptors.
 */
#include "system_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace zolt::test {
namespace {
constexpr char kPath[] = "/dev/log";
}

SystemLog::SystemLog(bool keepText) : keepText_(keepText)
{
    // A socket file left at the path would make bind fail because the address is in use.
    unlink(kPath);
    socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kPath);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot receive the system log at /dev/log: ") + std::strerror(errno));
    reader_ = std::thread([this] { collect(); });
}

SystemLog::~SystemLog()
{
    (void)!write(stop_[1], "x", 1);
    reader_.join();
    unlink(kPath);
    for (int fd : {socket_, stop_[0], stop_[1]}) close(fd);
}

// Drains the socket as messages come: a sender blocks once its queue is full.
void SystemLog::collect()
{
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    char message[4096];
    for (;;) {
        // A poll interrupted by a signal is retried; any other poll failure ends the reader.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The socket is checked before the stop pipe, so a stop ends the loop only when no message
        // is waiting.
        if (fds[0].revents & POLLIN) {
            const ssize_t n = recv(socket_, message, sizeof message, 0);
            if (n > 0 && keepText_) {
                std::lock_guard<std::mutex> hold(lock_);
                text_.append(message, static_cast<size_t>(n));
                // A newline is added only when the sender left it off, so text() keeps one message
                // per line.
                if (text_.back() != '\n') text_ += '\n';
            }
            continue;
        }
        if (fds[1].revents) return;
    }
}

std::string SystemLog::text() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
}

void SystemLog::clear()
{
    std::lock_guard<std::mutex> hold(lock_);
    text_.clear();
}

}  // namespace zolt::test
