// Real SMTP peers for the mail tests, on 127.0.0.1 inside the appliance's network
// namespace: the aiosmtpd server of tests/fixtures/mail (with AUTH, STARTTLS or TLS, or
// refusing every recipient), a server that accepts connections and never answers, and a
// throw-away certificate for 127.0.0.1 that the appliance trusts while the test runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/unique_fd.h"

namespace zolt::test {

// Brings the loopback interface of the appliance's network namespace up.
void loopbackUp();

// A self-signed certificate for 127.0.0.1, made by openssl, installed as the appliance's
// certificate authority file ("/etc/ssl/certs/ca-certificates.crt").
struct TestCertificate {
    TestCertificate();
    std::string cert, key;
};

// One message the server took.
struct ReceivedMail {
    std::string from;
    std::vector<std::string> to;
    std::string data;
    std::vector<std::string> login;  // user and password given with AUTH, empty without
    bool tls = false;
};

class SmtpServer {
public:
    // extraArgs: "--auth", "user:pass", "--starttls", cert, key, "--tls", cert, key, "--refuse".
    SmtpServer(int port, const std::vector<std::string> &extraArgs = {});
    ~SmtpServer();  // stops the server by its process id and reaps it
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    std::vector<ReceivedMail> received() const;

private:
    pid_t pid_ = -1;
    std::string record_;
};

// Listens on 127.0.0.1:port and never accepts: connections complete in the kernel and
// then hear nothing.
class HangingServer {
public:
    explicit HangingServer(int port);

private:
    UniqueFd sock_;
};

// Waits until process pid has ended (it need not be a child of this process); false after
// seconds.
bool waitGone(pid_t pid, int seconds);

}  // namespace zolt::test
