// Mail notification against a real SMTP server (aiosmtpd) on loopback in the appliance's
// network namespace: what the server receives (envelope, encoded subject, body, headers,
// credentials over STARTTLS and TLS), text that tries to add header lines or recipients,
// servers that refuse, are not there or hang (the caller never waits, the failure is an
// event, nothing stays running), the template grammar, and the settings.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/lock.h>
#include <zolt/mail.h>

#include "appliance_net.h"
#include "mail/mail_internal.h"
#include "mail/send_request.h"
#include "smtp_server.h"
#include "system_log.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// The template file for the language enu. MailTemplate asks for "enu" and gets its sections from
// here, and ServerReceivesTheFilledMessage expects enu to be used when maillang is unset.
constexpr char kTemplate[] = "/usr/zolt/zoltman/webman/texts/enu/mails";
// A password distinctive enough to search for: treeHolds and childLog look for it to show that it
// was left in no file under /tmp or /var and in no log line.
constexpr char kPassword[] = "s3cret-Pa55";

// [Other] comes before [Test], so a reader that takes the first section or the first Subject line
// would pick the wrong one. [Test] carries trailing spaces on its header, " \t" after the subject,
// a blank line, one CRLF line and a line starting with a dot. [NoSubject] has no Subject line and
// leads to "Bad email format.". [AutoBlockAdd] uses the autoblock variables.
const std::string kTemplateText =
    "[Other]\n"
    "Subject: Not this one\n"
    "Wrong body\n"
    "[Test]   \n"
    "Subject: Hello %HOSTNAME% \t\n"
    "\n"
    "Client %CLIENT_IP% at %IP_ADDR%.\r\n"
    "See %HTTP_URL% on %DATE%\n"
    ".leading dot\n"
    "[NoSubject]\n"
    "Just a body\n"
    "[AutoBlockAdd]\n"
    "Subject: Blocked %CLIENT_IP%\n"
    "%CLIENT_IP% blocked at %AUTOBLOCK_TIME% after %AUTOBLOCK_ATTEMPTS% in %AUTOBLOCK_ATTEMPT_MIN% min\n";

// What the test and the sending processes it starts send to the system log.
std::unique_ptr<SystemLog> systemLog;
// Empty while no SystemLog exists, for example after ACallerThatExitsAtOnceStillSends has reset it
// before forking.
std::string childLog() { return systemLog ? systemLog->text() : ""; }
// Where the descriptors of process pid lead once its standard input is /dev/null (the
// request read); empty before that.
std::vector<std::string> descriptorTargets(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::vector<std::string> targets;
    char target[4096];
    for (const std::string &name : listDir(dir)) {
        const ssize_t n = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
        // A descriptor that closes between the listing and readlink gives n <= 0 and is skipped.
        if (n <= 0) continue;
        // readlink does not add a terminator, so the string is built from the n bytes it returned.
        targets.emplace_back(target, static_cast<size_t>(n));
        // While descriptor 0 leads anywhere other than /dev/null, the whole result is empty, so a
        // caller that polls until the result is non-empty only looks at the sender after it has
        // replaced its standard input.
        if (name == "0" && targets.back() != "/dev/null") return {};
    }
    return targets;
}

// The system event ring holds binary records, so callers search these raw bytes. A missing file
// gives an empty string, and every find on it then fails.
std::string systemEvents() { return fileExists("/var/log/zoltsys.log") ? readFile("/var/log/zoltsys.log") : ""; }

std::string base64Of(const std::string &text)
{
    // A null result becomes an empty string; whatever the encoder returns is released with free.
    char *encoded = SzBase64Encode(text.data(), static_cast<int>(text.size()));
    std::string result = encoded ? encoded : "";
    free(encoded);
    return result;
}

// Every byte under dir (names and contents) that holds text.
bool treeHolds(const std::string &dir, const std::string &text)
{
    // Only the contents of regular files are searched; the walk stops at the first file that
    // contains text.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && readFile(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
}

class Mail : public ::testing::Test {
protected:
    static constexpr int kPort = 2525;

    void SetUp() override
    {
        loopbackUp();
        ASSERT_TRUE(net.setUp("NET_PORTS=\"eth0\"\nNET_ETH0_ADDR=10.20.0.5/24\n"));
        std::filesystem::create_directories("/usr/zolt/zoltman/webman/texts/enu");
        writeFile(kTemplate, kTemplateText);
        systemLog = std::make_unique<SystemLog>();
    }
    void TearDown() override { systemLog.reset(); }

    static void settings(const std::string &extra = "")
    {
        writeFile("/etc/zoltinfo.conf", "eventsmtp=\"127.0.0.1\"\neventport=\"" + std::to_string(kPort) +
                                            "\"\neventmail1=\"admin@example.org\"\neventmail2=\"ops@example.org\"\n" +
                                            extra);
    }

    // Sends tag and waits until the sending process has ended.
    static void sendAndWait(const char *tag, SLIBSzHash **vars = nullptr, const char *to = nullptr, int seconds = 60)
    {
        // A return of 1 only means the sending was handed off. waitForSendings then waits up to
        // seconds for the sending process, so server.received() is complete once this returns.
        EXPECT_EQ(ZOLTMailSendMessage(tag, vars, to, nullptr), 1);
        EXPECT_TRUE(zolt::mail::waitForSendings(seconds)) << "the sending process still runs";
    }

    ApplianceNet net;
};

TEST_F(Mail, ServerReceivesTheFilledMessage)
{
    SmtpServer server(kPort);
    settings();
    // The mailfrom value from the defaults file becomes the part after "appliance - " in the From
    // display name.
    writeFile("/etc.defaults/zoltinfo.conf", "mailfrom=\"Stovern Inc\"\n");
    zolt::SzHashOwner vars = hashOf({{"%CLIENT_IP%", "192.0.2.7"}});
    sendAndWait("Test", vars.addr());

    const std::vector<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 1u) << childLog();
    const ReceivedMail &mail = mails[0];
    EXPECT_EQ(mail.from, "admin@example.org");
    // The envelope lists eventmail2 before eventmail1.
    EXPECT_EQ(mail.to, (std::vector<std::string>{"ops@example.org", "admin@example.org"}));  // eventmail2 first
    // The subject is everything after "Subject:", its leading space included, with the trailing "
    // \t" trimmed and %HOSTNAME% replaced, giving " Hello appliance". That text is then sent as a
    // Base64 UTF-8 encoded word.
    EXPECT_NE(mail.data.find("Subject: =?UTF-8?B?" + base64Of(" Hello appliance") + "?=\r\n"), std::string::npos)
        << mail.data;
    EXPECT_NE(mail.data.find("From: \"appliance - Stovern Inc\" <admin@example.org>\r\n"), std::string::npos);
    EXPECT_NE(mail.data.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(mail.data.find("Content-Transfer-Encoding: 8bit\r\n"), std::string::npos);
    const size_t bodyAt = mail.data.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    const std::string body = mail.data.substr(bodyAt + 4);
    EXPECT_EQ(body.substr(0, body.find("on ")),
              "Client 192.0.2.7 at 10.20.0.5.\r\nSee http://10.20.0.5:5000/ ");
    EXPECT_NE(body.find(".leading dot"), std::string::npos);  // dot-stuffing undone by the server
    EXPECT_EQ(body.find("Wrong body"), std::string::npos);
    // maillang is not set: the English template, and a line saying so, under the caller's
    // name in the system log.
    EXPECT_NE(childLog().find("mail_test: mail_compose.cpp:"), std::string::npos) << childLog();
    EXPECT_NE(childLog().find("Failed to get maillang, use enu instead."), std::string::npos);
    // Sending leaves no file whose name starts with tempmail. in /tmp.
    for (const std::string &name : listDir("/tmp")) EXPECT_NE(name.rfind("tempmail.", 0), 0u) << name;
}

TEST_F(Mail, CredentialsGoOverStartTlsOrTlsAndNowhereElse)
{
    // The same certificate serves two cases that require the notifier login: STARTTLS on 2587 and
    // TLS from the first byte on 465.
    TestCertificate certificate;
    struct Case {
        int port;
        std::vector<std::string> serverArgs;
    } cases[] = {
        {2587, {"--auth", std::string("notifier:") + kPassword, "--starttls", certificate.cert, certificate.key}},
        {465, {"--auth", std::string("notifier:") + kPassword, "--tls", certificate.cert, certificate.key}},
    };
    for (const Case &c : cases) {
        SmtpServer server(c.port, c.serverArgs);
        writeFile("/etc/zoltinfo.conf", "eventsmtp=\"127.0.0.1\"\neventport=\"" + std::to_string(c.port) +
                                            "\"\neventauth=\"YES\"\neventuser=\"notifier\"\neventpass=\"" + kPassword +
                                            "\"\neventusessl=\"yes\"\neventmail1=\"admin@example.org\"\n");
        sendAndWait("Test");
        const std::vector<ReceivedMail> mails = server.received();
        ASSERT_EQ(mails.size(), 1u) << c.port << "\n" << childLog();
        // The server records the login as user, then password; tls is true only when the exchange
        // was encrypted.
        EXPECT_EQ(mails[0].login, (std::vector<std::string>{"notifier", kPassword})) << c.port;
        EXPECT_TRUE(mails[0].tls) << c.port;
    }
    // A server whose certificate is not trusted gets nothing, and the failure is an event.
    unlink("/etc/ssl/certs/ca-certificates.crt");
    // The new certificate replaces the whole CA bundle, so the server's certificate no longer
    // verifies, and the sender must deliver nothing and log an SSL event instead.
    TestCertificate untrusted;
    writeFile("/etc/ssl/certs/ca-certificates.crt", readFile(untrusted.cert));
    {
        SmtpServer server(2587, {"--starttls", certificate.cert, certificate.key});
        writeFile("/etc/zoltinfo.conf", "eventsmtp=\"127.0.0.1\"\neventport=\"2587\"\neventusessl=\"yes\"\n"
                                        "eventmail1=\"admin@example.org\"\n");
        sendAndWait("Test");
        EXPECT_TRUE(server.received().empty());
    }
    EXPECT_NE(systemEvents().find("SSL"), std::string::npos) << childLog();
    EXPECT_FALSE(treeHolds("/tmp", kPassword));
    EXPECT_FALSE(treeHolds("/var", kPassword));
    EXPECT_EQ(childLog().find(kPassword), std::string::npos);
}

// Settings and a recipient handed over by the caller reach the sending program as given:
// the settings file names another server and other addresses.
TEST_F(Mail, GivenSettingsAndRecipientAreUsed)
{
    SmtpServer server(kPort);
    // The settings file names another server and another address; the mail can reach the test
    // server only if the given record wins.
    writeFile("/etc/zoltinfo.conf", "eventsmtp=\"192.0.2.1\"\neventmail1=\"file@example.org\"\n");
    std::string host = "127.0.0.1", from = "given@example.org";
    ZOLTMAIL given{};
    given.szServer = host.data();
    given.port = kPort;
    // szMail1 becomes the envelope sender; the null fields must not be filled from the settings
    // file.
    given.szMail1 = from.data();  // szUser, szPass, szMail2 stay null
    zolt::SzHashOwner vars = hashOf({{"%CLIENT_IP%", "203.0.113.4"}});
    ASSERT_EQ(ZOLTMailSendMessage("Test", vars.addr(), "boss@example.org", &given), 1);
    EXPECT_TRUE(zolt::mail::waitForSendings(60));
    const std::vector<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 1u) << childLog();
    EXPECT_EQ(mails[0].from, "given@example.org");
    // An explicit recipient replaces both configured addresses.
    EXPECT_EQ(mails[0].to, std::vector<std::string>{"boss@example.org"});
    EXPECT_NE(mails[0].data.find("Client 203.0.113.4 at"), std::string::npos);
}

// A caller that exits right after the call still has its message sent: the exit waits
// until the sending program has started.
TEST_F(Mail, ACallerThatExitsAtOnceStillSends)
{
    SmtpServer server(kPort);
    settings();
    // The caller is forked from a process without threads of its own (a user-mode
    // emulator cannot fork a threaded program): the log's reader goes first.
    systemLog.reset();
    // Flushed before fork so that buffered output is not written a second time by the child.
    fflush(nullptr);
    const pid_t caller = fork();
    // The child exits the moment ZOLTMailSend returns; its status is 0 only when the call returned
    // 1.
    if (caller == 0) exit(ZOLTMailSend("Test", nullptr) == 1 ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    EXPECT_EQ(status, 0);
    std::vector<ReceivedMail> mails;
    // Polls for up to 600 × 50 ms = 30 s, since nothing here waits for the sending process.
    for (int i = 0; i < 600 && mails.empty(); ++i) {
        usleep(50000);
        mails = server.received();
    }
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "admin@example.org");
}

TEST_F(Mail, TextCannotAddHeaderLinesOrRecipients)
{
    SmtpServer server(kPort);
    settings();
    // A variable value with line breaks stays on its line: no header of its own.
    writeFile(kTemplate, "[Inject]\nSubject: From %CLIENT_IP%\nBody\n");
    zolt::SzHashOwner vars = hashOf({{"%CLIENT_IP%", "1.2.3.4\r\nBcc: evil@example.net\nX-Evil: 1"}});
    sendAndWait("Inject", vars.addr());
    // An explicit recipient that is more than one address is refused unsent.
    const char *badRecipients[] = {"victim@example.org\r\nRCPT TO:<evil@example.net>", "a@example.org, evil@example.net",
                                   "<evil@example.net>", "a@example.org evil@example.net"};
    for (const char *to : badRecipients) sendAndWait("Inject", nullptr, to);

    const std::vector<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 1u) << childLog();
    // The one mail received is the first one, sent to the configured recipients.
    EXPECT_EQ(mails[0].to, (std::vector<std::string>{"ops@example.org", "admin@example.org"}));
    EXPECT_EQ(mails[0].data.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(mails[0].data.find("\r\nX-Evil:"), std::string::npos);
    EXPECT_NE(mails[0].data.find("Subject: =?UTF-8?B?" + base64Of(" From 1.2.3.4  Bcc: evil@example.net X-Evil: 1")),
              std::string::npos);
    EXPECT_NE(systemEvents().find("Bad recipient address"), std::string::npos);
}

TEST_F(Mail, UnreachableServersNeverHoldTheCallerAndBecomeEvents)
{
    settings();
    struct Case {
        const char *name;
        std::string expectedEvent;
    } cases[] = {{"refusing", "RCPT failed: 550"}, {"not listening", "Couldn't connect"}, {"hanging", "Timeout"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink("/var/log/zoltsys.log");
        std::unique_ptr<SmtpServer> refusing;
        std::unique_ptr<HangingServer> hanging;
        // "refusing" answers RCPT with 550. "not listening" leaves kPort without a server.
        // "hanging" accepts the connection and never answers, so its failure only shows after a
        // timeout.
        if (c.name == std::string("refusing")) refusing = std::make_unique<SmtpServer>(kPort, std::vector<std::string>{"--refuse"});
        if (c.name == std::string("hanging")) hanging = std::make_unique<HangingServer>(kPort);
        // The caller holds a lock file and a descriptor that it lets programs inherit.
        ASSERT_EQ(ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 0), 0);
        // Opened without O_CLOEXEC, so a plain fork and exec would pass it on to the sender.
        const int inherited = open("/tmp/caller-file", O_RDWR | O_CREAT, 0600);
        // Taken before the call so that the loop below waits for a new sender pid rather than one
        // left from an earlier case.
        const pid_t before = zolt::mail::lastSender();
        ASSERT_EQ(ZOLTMailSend("Test", nullptr), 1);
        // The server that never answers holds the sender, not the caller: the call is back
        // while its sender still waits, and the sender keeps none of the caller's files.
        if (hanging) {
            pid_t pid = 0;
            // Polls for up to 500 × 10 ms = 5 s for the new sender.
            for (int i = 0; i < 500 && (!pid || pid == before); ++i) {
                usleep(10000);
                pid = zolt::mail::lastSender();
            }
            ASSERT_GT(pid, 0);
            // kill with signal 0 succeeds only while the sender process still exists.
            EXPECT_EQ(kill(pid, 0), 0);
            EXPECT_EQ(zolt::mail::sendingsUnfinished(), 1);
            // A child the caller forks now has no sending of its parent's to wait for.
            fflush(nullptr);
            const pid_t child = fork();
            // The forked child must see no unfinished sendings and a lastSender of 0, so the
            // parent's bookkeeping does not carry over into it.
            if (child == 0) _exit(zolt::mail::sendingsUnfinished() == 0 && zolt::mail::lastSender() == 0 ? 0 : 1);
            int status = -1;
            EXPECT_EQ(waitpid(child, &status, 0), child);
            EXPECT_EQ(status, 0);
            std::vector<std::string> targets;
            // Polls for up to 100 × 20 ms = 2 s, until the sender's standard input is /dev/null.
            for (int i = 0; i < 100 && targets.empty(); ++i) {
                usleep(20000);
                targets = descriptorTargets(pid);
            }
            for (const std::string &target : targets) {
                EXPECT_EQ(target.find("/tmp/lock/"), std::string::npos);
                EXPECT_NE(target, "/tmp/caller-file");
            }
        }
        close(inherited);
        ASSERT_EQ(SLIBFileUnlock(SLIB_LOCK_ZOLTINFO), 0);
        // 90 s leaves room for the hanging server's timeout to expire before the sender gives up.
        EXPECT_TRUE(zolt::mail::waitForSendings(90));
        EXPECT_EQ(zolt::mail::sendingsUnfinished(), 0);
        const std::string events = systemEvents();
        // The ring is binary, so the expected event code is searched for as four raw bytes.
        EXPECT_NE(events.find(std::string("\x11\x10\x08\x00", 4)), std::string::npos) << childLog();
        EXPECT_NE(events.find(c.expectedEvent), std::string::npos) << childLog();
        EXPECT_NE(childLog().find("Failed to send email. ("), std::string::npos);
    }
}

TEST_F(Mail, NothingIsSentWithoutServerOrTag)
{
    SmtpServer server(kPort);
    // Without eventsmtp nothing is sent, and nothing reaches the log either.
    writeFile("/etc/zoltinfo.conf", "eventmail1=\"admin@example.org\"\n");  // no eventsmtp
    sendAndWait("Test");
    EXPECT_EQ(childLog(), "");
    // A null or empty tag returns 0 and starts no sending.
    EXPECT_EQ(ZOLTMailSend(nullptr, nullptr), 0);
    EXPECT_EQ(ZOLTMailSend("", nullptr), 0);

    settings();
    // An unknown tag becomes an event, and a section without a Subject line becomes a log line;
    // neither reaches the server.
    sendAndWait("Missing");
    EXPECT_NE(systemEvents().find("Failed to found mail tag"), std::string::npos);
    sendAndWait("NoSubject");
    EXPECT_NE(childLog().find("Bad email format."), std::string::npos);
    EXPECT_TRUE(server.received().empty());
}

TEST_F(Mail, BlockedAddressIsMailedWhenTheSettingsAskForIt)
{
    SmtpServer server(kPort);
    // autoblock_notify turns the mail on, and the two counts fill %AUTOBLOCK_ATTEMPTS% and
    // %AUTOBLOCK_ATTEMPT_MIN%.
    settings("autoblock_notify=\"yes\"\nautoblock_attempts=\"5\"\nautoblock_attempt_min=\"10\"\n");
    // Nothing waits for the sending started by the block, so the loop polls for up to 600 × 100 ms
    // = 60 s.
    ASSERT_EQ(ZOLTAutoBlockIPAdd("198.51.100.9"), 0);
    for (int i = 0; i < 600 && server.received().empty(); ++i) usleep(100000);
    const std::vector<ReceivedMail> mails = server.received();
    ASSERT_EQ(mails.size(), 1u) << childLog();
    EXPECT_NE(mails[0].data.find("Subject: =?UTF-8?B?" + base64Of(" Blocked 198.51.100.9") + "?="), std::string::npos);
    EXPECT_NE(mails[0].data.find("198.51.100.9 blocked at "), std::string::npos);
    EXPECT_NE(mails[0].data.find(" after 5 in 10 min"), std::string::npos);
}

TEST(MailTemplate, SubjectBodyAndVariables)
{
    std::filesystem::create_directories("/usr/zolt/zoltman/webman/texts/enu");
    // "before" comes before the Subject line yet ends up in the body. The CRLF after the subject
    // is trimmed, blank and whitespace-only lines after it are dropped, and [Next] ends the
    // section, so the body is "before\nline one\nline two\n".
    writeFile(kTemplate, "[Test]\nbefore\nSubject: A %X%\r\n\r\n  \nline one\nline two\n[Next]\nSubject: no\n");
    writeFile("/etc/zoltinfo.conf", "ddns_update=\"YES\"\nddns_select=\"Provider\"\n");
    writeFile("/etc/ddns.conf", "[Provider]\nhostname=nas.example.net\nusername=u\npasswd=p\n");
    char subject[512], body[4096];
    zolt::SzHashOwner vars = hashOf({{"%X%", "value"}});
    ASSERT_EQ(ZOLTMailReadByTagAndConvert("enu", "Test", subject, sizeof subject, body, sizeof body, vars.addr()), 0);
    EXPECT_STREQ(subject, " A value");
    EXPECT_STREQ(body, "before\nline one\nline two\n");
    // The standard variables are in the caller's hash now.
    EXPECT_STREQ(SzSLIBSzHashGetValue(vars.get(), "%HOSTNAME%"), "appliance");
    EXPECT_STREQ(SzSLIBSzHashGetValue(vars.get(), "%HTTP_URL%"), ", http://nas.example.net:5000/");
    char small[8];
    // One 8-byte buffer serves as both subject and body. It ends up holding the body cut to 7
    // characters plus the terminator: "before\n".
    ASSERT_EQ(ZOLTMailReadByTagAndConvert("enu", "Test", small, sizeof small, small, sizeof small, nullptr), 0);
    EXPECT_STREQ(small, "before\n");  // cut to the buffer

    writeFile("/etc/zoltinfo.conf", "ddns_update=\"no\"\n");
    // 100000 characters against a 4096-byte buffer leave 4095 'y' and the terminator; the trailing
    // spaces never reach the buffer.
    writeFile(kTemplate, "[Long]\nSubject: x\n" + std::string(100000, 'y') + "   \n");
    ASSERT_EQ(ZOLTMailReadByTagAndConvert("enu", "Long", subject, sizeof subject, body, sizeof body, vars.addr()), 0);
    EXPECT_EQ(std::string(body), std::string(4095, 'y'));
    // With ddns_update no, the call overwrites the earlier %HTTP_URL% in the caller's hash with an
    // empty value.
    EXPECT_STREQ(SzSLIBSzHashGetValue(vars.get(), "%HTTP_URL%"), "");
    EXPECT_EQ(codeOf([&] {
                  // codeOf reports the error code the call set; an absent tag gives
                  // SLIB_E_NOTFOUND.
                  EXPECT_EQ(ZOLTMailReadByTagAndConvert("enu", "Absent", subject, 512, body, 4096, nullptr), -1);
              }),
              SLIB_E_NOTFOUND);
    // A language without a template fails with -1.
    EXPECT_EQ(ZOLTMailReadByTagAndConvert("xyz", "Test", subject, 512, body, 4096, nullptr), -1);
    char line[] = "text \t\r\n\n";
    // Trailing spaces, tabs, CRs and LFs are removed in place.
    EXPECT_EQ(ZOLTMailTrimTail(line), 0);
    EXPECT_STREQ(line, "text");
    EXPECT_EQ(ZOLTMailTrimTail(nullptr), -1);
}

// The request travels as bytes: every field comes back, absent stays absent, and bytes
// that are cut short or run on are refused.
TEST(MailRequest, RoundTripAndMalformedBytes)
{
    std::string host = "smtp.example.org", pass = "pw", mail1 = "a@example.org";
    ZOLTMAIL given{};
    given.szServer = host.data();
    given.port = 587;
    given.fAuth = 1;
    given.szPass = pass.data();
    given.fSSL = 1;
    given.szMail1 = mail1.data();
    zolt::SzHashOwner vars = hashOf({{"%A%", "1"}, {"%B%", ""}});
    // Only the fields set in given travel; szUser and szMail2 stay null on purpose, to check that
    // absent stays absent after decoding.
    const auto request = zolt::mail::makeRequest("Tag", vars.addr(), nullptr, &given);
    ASSERT_TRUE(request);
    const std::string bytes = zolt::mail::encode(*request);
    uint32_t count = 0;
    memcpy(&count, bytes.data(), sizeof count);
    // encode puts a 4-byte count in host byte order in front, and the count equals the number of
    // bytes after it.
    ASSERT_EQ(count, bytes.size() - sizeof count);
    const std::string body = bytes.substr(sizeof count);
    auto back = zolt::mail::decode(body);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tag, "Tag");
    EXPECT_FALSE(back->to);
    ASSERT_TRUE(back->settings);
    const ZOLTMAIL record = zolt::mail::settingsRecord(*back->settings);
    EXPECT_STREQ(record.szServer, "smtp.example.org");
    EXPECT_EQ(record.szUser, nullptr);
    EXPECT_STREQ(record.szPass, "pw");
    EXPECT_EQ(record.szMail2, nullptr);
    EXPECT_EQ(std::tie(record.port, record.fAuth, record.fSSL), std::make_tuple(587, 1, 1));
    ASSERT_TRUE(back->vars);
    EXPECT_EQ(back->vars->size(), 2u);

    // Every proper prefix of the body is refused, and so is the body with one extra byte after it.
    for (size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(zolt::mail::decode(body.substr(0, cut))) << cut;
    EXPECT_FALSE(zolt::mail::decode(body + "x"));
    const auto noVars = zolt::mail::makeRequest("Tag", nullptr, "b@example.org", nullptr);
    ASSERT_TRUE(noVars);
    // A request without variables or settings decodes with both absent and only the recipient
    // present.
    const auto plain = zolt::mail::decode(zolt::mail::encode(*noVars).substr(sizeof count));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->vars);
    EXPECT_FALSE(plain->settings);
    EXPECT_EQ(plain->to, "b@example.org");
}

TEST(MailSettings, ReadFillAndDdns)
{
    writeFile("/etc/zoltinfo.conf", "eventsmtp=\"mx.example.org\"\neventauth=\"Yes\"\neventuser=\"u\"\n"
                                    "eventpass=\"p\"\neventusessl=\"no\"\neventmail1=\"a@example.org\"\n");
    ZOLTMAIL settings{};
    ASSERT_EQ(ZOLTMailGet(&settings), 0);
    EXPECT_STREQ(settings.szServer, "mx.example.org");
    // A missing eventport gives port 25; "Yes" counts as set for eventauth; a missing eventmail2
    // becomes an empty string.
    EXPECT_EQ(settings.port, 25);
    EXPECT_EQ(settings.fAuth, 1);
    EXPECT_EQ(settings.fSSL, 0);
    EXPECT_STREQ(settings.szMail2, "");

    struct Case {
        const char *mail1, *mail2, *to;
        std::vector<std::string> recipients;
        const char *from;
    } cases[] = {
        {"a@x.org", "b@x.org", nullptr, {"b@x.org", "a@x.org"}, "a@x.org"},
        {"a@x.org", "", nullptr, {"a@x.org"}, "a@x.org"},
        {"a@x.org", "b@x.org", "c@x.org", {"c@x.org"}, "a@x.org"},
        {"", "b@x.org", "c@x.org", {"c@x.org"}, "c@x.org"},
        {"", "b@x.org", nullptr, {""}, ""},
    };
    for (const Case &c : cases) {
        ZOLTMAIL s = settings;
        s.szMail1 = const_cast<char *>(c.mail1);
        s.szMail2 = const_cast<char *>(c.mail2);
        ZOLTSMTP mail{};
        ASSERT_EQ(ZOLTMailFillSMTPStruct(&mail, &s, "sender", c.to), 0);
        std::vector<std::string> recipients;
        for (ZOLTSMTPNODE *n = mail.pTo; n; n = n->pNext) recipients.push_back(n->szAddr ? n->szAddr : "");
        EXPECT_EQ(recipients, c.recipients) << c.mail1 << "|" << c.mail2;
        EXPECT_STREQ(mail.pFrom->szAddr, c.from);
        EXPECT_STREQ(mail.pFrom->szName, "sender");
        EXPECT_STREQ(mail.szPass, "p");
        // Frees what ZOLTMailFillSMTPStruct built for this case, before the next case fills a new
        // struct.
        ZOLTSMTPFreeZOLTSMTP(&mail);
    }
    ZOLTSMTP mail{};
    // A null sender name fails, and so does a record without a server.
    EXPECT_EQ(ZOLTMailFillSMTPStruct(&mail, &settings, nullptr, nullptr), -1);
    ZOLTMAIL noServer{};
    EXPECT_EQ(ZOLTMailFillSMTPStruct(&mail, &noServer, "s", nullptr), -1);
    ZOLTMailFree(&settings);
    // ZOLTMailFree leaves the freed pointer null.
    EXPECT_EQ(settings.szServer, nullptr);

    writeFile("/etc/ddns.conf", "[A]\nhostname=h.example.net\nusername=u\npasswd=p\n[B]\nhostname=only\n[C]\n");
    ZOLTDDNS ddns{};
    // A complete section returns 1. A section with only a host name returns -1 but still fills
    // szHostname. An empty section and an absent one return 0, and a null name returns -1.
    EXPECT_EQ(ZOLTDDNSConfigGet("A", &ddns), 1);
    EXPECT_STREQ(ddns.szHostname, "h.example.net");
    EXPECT_EQ(ZOLTDDNSConfigGet("B", &ddns), -1);
    EXPECT_STREQ(ddns.szHostname, "only");
    EXPECT_EQ(ZOLTDDNSConfigGet("C", &ddns), 0);
    EXPECT_EQ(ZOLTDDNSConfigGet("Z", &ddns), 0);
    EXPECT_EQ(ZOLTDDNSConfigGet(nullptr, &ddns), -1);
}

}  // namespace
