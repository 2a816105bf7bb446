#include "smtp_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace zolt::test {
namespace {

// The fields of one JSON line as the fixture writes them (json.dumps: strings escaped,
// lists of strings, null, true/false).
std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16)); i += 4; break;
        default: out += c;
        }
    }
    return out;
}

// Matches one JSON string literal, with group 1 holding its body still escaped; a backslash and
// the character after it are consumed together, so an escaped quote does not end the match.
const std::string kString = R"re("((?:[^"\\]|\\.)*)")re";

std::string stringField(const std::string &line, const std::string &name)
{
    std::smatch m;
    // Expects exactly "name": with one space after the colon; a missing or non-string field (such
    // as null) gives an empty string.
    if (!std::regex_search(line, m, std::regex("\"" + name + "\": " + kString))) return "";
    return unescape(m[1]);
}

std::vector<std::string> listField(const std::string &line, const std::string &name)
{
    std::smatch m;
    std::vector<std::string> items;
    // Takes the text between [ and the first ], then collects every string literal inside it; null
    // or a missing field leaves the list empty.
    if (!std::regex_search(line, m, std::regex("\"" + name + "\": \\[([^\\]]*)\\]"))) return items;
    const std::string inner = m[1];
    const std::regex item(kString);
    for (auto it = std::sregex_iterator(inner.begin(), inner.end(), item); it != std::sregex_iterator(); ++it)
        items.push_back(unescape((*it)[1]));
    return items;
}

bool canConnect(int port)
{
    // A fresh socket for each probe, closed by UniqueFd on return; connect succeeds only once
    // something listens on the port.
    UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(sock.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

}  // namespace

void loopbackUp()
{
    // std::system returns the shell's status; anything but 0 throws.
    if (std::system("ip link set lo up") != 0) throw std::runtime_error("cannot bring lo up");
}

TestCertificate::TestCertificate()
{
    const std::string dir = makeTempDir();
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    // The appliance has no openssl.cnf of its own: a minimal one.
    writeFile(dir + "/openssl.cnf", "[req]\ndistinguished_name = dn\n[dn]\n");
    const std::string command = "openssl req -config " + dir +
                                "/openssl.cnf -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    std::filesystem::create_directories("/etc/ssl/certs");
    // Overwrites the whole CA bundle with this one certificate, so it is the only authority
    // trusted afterwards.
    writeFile("/etc/ssl/certs/ca-certificates.crt", readFile(cert));
}

SmtpServer::SmtpServer(int port, const std::vector<std::string> &extraArgs)
{
    // Kept on the volume, away from /tmp and /var, which the tests search for secrets.
    static int servers = 0;
    // pid plus a per-process counter gives each server its own record, e.g. the second server of
    // pid 1234 writes /volume1/smtp-received.1234.2.
    record_ = "/volume1/smtp-received." + std::to_string(getpid()) + "." + std::to_string(++servers);
    std::vector<std::string> args = {"/usr/bin/python3", ZOLT_SOURCE_DIR "/tests/fixtures/mail/smtp_server.py",
                                     std::to_string(port), record_};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The child execs the fixture with argv pointing into args' strings; if execv returns,
    // _exit(127) ends the child without running the parent's destructors or atexit handlers.
    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Up to 600 polls of 50 ms, about 30 seconds; returns on the first successful connect, and
    // stops early to throw if the child has already exited.
    for (int i = 0; i < 600; ++i) {
        if (canConnect(port)) return;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the SMTP server did not start");
}

SmtpServer::~SmtpServer()
{
    // A non-positive pid is no child; kill with 0 or -1 would signal a whole group or every
    // process.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the child is reaped so no zombie is left behind.
    waitpid(pid_, nullptr, 0);
}

std::vector<ReceivedMail> SmtpServer::received() const
{
    std::vector<ReceivedMail> mails;
    // No record file means the server has taken no mail yet.
    if (!fileExists(record_)) return mails;
    std::istringstream lines(readFile(record_));
    for (std::string line; std::getline(lines, line);) {
        ReceivedMail mail;
        mail.from = stringField(line, "from");
        mail.to = listField(line, "to");
        mail.data = stringField(line, "data");
        mail.login = listField(line, "login");
        // Only the exact text "tls": true sets the flag; false, null or a missing field all read
        // as false.
        mail.tls = line.find("\"tls\": true") != std::string::npos;
        mails.push_back(mail);
    }
    return mails;
}

HangingServer::HangingServer(int port) : sock_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port may still hold a connection of an earlier server in TIME_WAIT.
    const int on = 1;
    // Any failing step throws, and sock_ still closes the descriptor; with a backlog of 8, up to
    // that many connections complete without accept.
    if (setsockopt(sock_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(sock_.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(sock_.get(), 8) != 0)
        throw std::runtime_error("cannot listen");
}

bool waitGone(pid_t pid, int seconds)
{
    // seconds × 20 polls of 50 ms; signal 0 only probes existence, and only ESRCH counts as gone.
    // A zombie still exists, so a child of this process counts as gone only after it is reaped.
    for (int i = 0; i < seconds * 20; ++i) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zolt::test
