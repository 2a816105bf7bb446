/*
 * Builds the text of an outgoing message from a ZOLTSMTP record and checks the record's server
 * name and addresses. buildMessage writes the Date, From, To, Subject and MIME-Version lines, then
 * the record's extra header lines, an empty line and the body, all with CRLF ends. Free-text
 * values are flattened to one line so they cannot open a header line of their own. buildMessage
 * dereferences pFrom without a check, so callers validate the record first, as recordProblem in
 * smtp_send does.
 */
#include "smtp_message.h"

#include <ctype.h>
#include <string.h>
#include <time.h>

#include <string_view>

namespace zolt::smtp {
namespace {

// A single address may contain none of these, so "a@x, b@y" fails on the comma and the blank.
constexpr char kAddressSpecials[] = " \t,;<>()[]\"\\:";

bool hasControl(std::string_view text)
{
    for (unsigned char c : text) {
        // Control means bytes below 0x20, tab and CR included, plus DEL.
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A header value on one line: line breaks and other control characters become blanks.
std::string oneLine(const char *text)
{
    std::string line(text ? text : "");
    for (char &c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    return line;
}

// The display name as a quoted string ("\" and "\"" escaped).
std::string quoted(const std::string &name)
{
    std::string text = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string dateHeader()
{
    const time_t now = time(nullptr);
    struct tm local {};
    char text[64] = "";
    // If localtime_r fails the header value stays empty.
    if (localtime_r(&now, &local)) strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local);
    return text;
}

// The extra header lines, each "Name: value", with CRLF ends; false for a line that is
// no header field.
bool extraHeaders(const char *text, std::string &out)
{
    std::string_view rest(text ? text : "");
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line needs no newline after it; the bare CR dropped next makes LF and CRLF
        // input give the same line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // A line with no colon, a leading colon or a control character refuses the whole message;
        // empty lines are skipped instead.
        if (colon == 0 || colon == std::string_view::npos || hasControl(line)) return false;
        for (char c : line.substr(0, colon)) {
            // Field names are printable ASCII without blanks, so "X Tag: v" is refused.
            if (c <= ' ' || c > '~') return false;
        }
        out.append(line).append("\r\n");
    }
    return true;
}

// The body with CRLF line ends; a carriage return that ends no line goes.
std::string bodyText(const char *text)
{
    std::string body;
    for (const char *p = text ? text : ""; *p; ++p) {
        // Every CR is dropped and each LF gets one in front, so "a\r\nb" and "a\nb" both give
        // "a\r\nb\r\n" once the final line end is added.
        if (*p == '\r') continue;
        if (*p == '\n') body += '\r';
        body += *p;
    }
    if (!body.empty() && body.back() != '\n') body += "\r\n";
    return body;
}

}  // namespace

bool isSingleAddress(const char *text)
{
    if (!text || !*text) return false;
    return !hasControl(text) && strpbrk(text, kAddressSpecials) == nullptr;
}

bool isServerName(const char *host)
{
    // Colons are allowed so IPv6 addresses pass; serverUrl brackets any name that contains one.
    if (!host || !*host) return false;
    for (const char *p = host; *p; ++p) {
        const char c = *p;
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
    }
    return true;
}

bool buildMessage(const ZOLTSMTP &mail, std::string &message, std::string &why)
{
    std::string to;
    for (const ZOLTSMTPNODE *node = mail.pTo; node; node = node->pNext) {
        // Empty and null entries are skipped here, as in the recipient list handed to libcurl.
        if (!node->szAddr || !*node->szAddr) continue;
        to += (to.empty() ? "" : ", ") + std::string(node->szAddr);
    }
    message = "Date: " + dateHeader() + "\r\n";
    // The address goes in unquoted, relying on it having passed isSingleAddress; only the name is
    // flattened and quoted.
    message += "From: " + quoted(oneLine(mail.pFrom->szName)) + " <" + mail.pFrom->szAddr + ">\r\n";
    message += "To: " + to + "\r\n";
    message += "Subject: " + oneLine(mail.szSubject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    if (!extraHeaders(mail.szHeaders, message)) {
        why = "Bad header line";
        return false;
    }
    message += "\r\n" + bodyText(mail.szBody);
    return true;
}

}  // namespace zolt::smtp
