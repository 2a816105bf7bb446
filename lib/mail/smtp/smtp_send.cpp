// Sending a message record through libcurl's SMTP: plain, STARTTLS required (fSSL), or
// implicit TLS on port 465 (fSSL); AUTH when fAuth.
#include <curl/curl.h>
#include <string.h>

#include <memory>
#include <string>

#include <zolt/smtp.h>

#include "smtp_message.h"

namespace {

// With fSSL on this port the connection starts in TLS (smtps); on any other port fSSL asks for
// STARTTLS.
constexpr int kImplicitTlsPort = 465;
constexpr long kWaitSeconds = 30;  // for a connection, an answer, or progress

using OnError = void (*)(const char *);

struct EasyCloser {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct ListCloser {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Passes message to the callback when one is given and returns the -1 that ZOLTSMTPSendEmail hands
// back.
int fail(OnError onError, const std::string &message)
{
    if (onError) onError(message.c_str());
    return -1;
}

// Hands the message to libcurl piece by piece.
struct Upload {
    std::string text;
    size_t sent = 0;

    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        auto *upload = static_cast<Upload *>(self);
        // n is clipped to what is left, and the transfer ends when 0 is returned; 5000 bytes read
        // in 4096-byte calls give 4096, 904, then 0.
        const size_t n = std::min(size * count, upload->text.size() - upload->sent);
        memcpy(buffer, upload->text.data() + upload->sent, n);
        upload->sent += n;
        return n;
    }
};

std::string serverUrl(const ZOLTSMTP &mail)
{
    const bool implicitTls = mail.fSSL && mail.iPort == kImplicitTlsPort;
    const std::string host = strchr(mail.szServer, ':') ? "[" + std::string(mail.szServer) + "]" : mail.szServer;
    // A port of 0 or less falls back to 25.
    return std::string(implicitTls ? "smtps://" : "smtp://") + host + ":" + std::to_string(mail.iPort > 0 ? mail.iPort : 25);
}

// Why the record cannot be sent as it stands, or "" when it can.
std::string recordProblem(const ZOLTSMTP &mail)
{
    if (!zolt::smtp::isServerName(mail.szServer)) return "Bad SMTP server";
    if (!mail.pFrom || !zolt::smtp::isSingleAddress(mail.pFrom->szAddr)) return "Bad sender address";
    int recipients = 0;
    for (const ZOLTSMTPNODE *node = mail.pTo; node; node = node->pNext) {
        // Blank entries are skipped, but at least one real recipient is required.
        if (!node->szAddr || !*node->szAddr) continue;
        if (!zolt::smtp::isSingleAddress(node->szAddr)) return "Bad recipient address";
        ++recipients;
    }
    return recipients > 0 ? "" : "No recipient";
}

int sendMail(ZOLTSMTP *mail, OnError onError)
{
    if (!mail) return fail(onError, "Bad parameter");
    const std::string problem = recordProblem(*mail);
    if (!problem.empty()) return fail(onError, problem);
    Upload upload;
    std::string why;
    if (!zolt::smtp::buildMessage(*mail, upload.text, why)) return fail(onError, why);

    std::unique_ptr<curl_slist, ListCloser> recipients;
    for (const ZOLTSMTPNODE *node = mail->pTo; node; node = node->pNext) {
        if (!node->szAddr || !*node->szAddr) continue;
        // curl_slist_append returns the list's head. The owner releases its pointer without
        // freeing it, because that node is now part of the grown list, and then takes the returned
        // head. On failure the owner still holds the old list and frees it on return.
        curl_slist *grown = curl_slist_append(recipients.get(), ("<" + std::string(node->szAddr) + ">").c_str());
        if (!grown) return fail(onError, "Out of memory");
        (void)recipients.release();
        recipients.reset(grown);
    }
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) return fail(onError, "Cannot start the SMTP client");
    char error[CURL_ERROR_SIZE] = "";
    const std::string url = serverUrl(*mail);
    const std::string from = "<" + std::string(mail->pFrom->szAddr) + ">";
    CURL *c = curl.get();
    // libcurl writes failure detail into error, which must outlive curl_easy_perform; it lives on
    // this frame.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Restricts the transfer to the smtp and smtps schemes.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals, such as for name-lookup timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL, mail->fSSL ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
    // Credentials are set only with fAuth, and null ones become empty strings.
    if (mail->fAuth) {
        curl_easy_setopt(c, CURLOPT_USERNAME, mail->szUser ? mail->szUser : "");
        curl_easy_setopt(c, CURLOPT_PASSWORD, mail->szPass ? mail->szPass : "");
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // The exact size tells libcurl where the upload ends.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.text.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kWaitSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kWaitSeconds);
    // A transfer slower than 1 byte a second for kWaitSeconds is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kWaitSeconds);
    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK) return 0;
    // libcurl's short description, followed by the error buffer's detail when it was filled.
    return fail(onError, std::string(curl_easy_strerror(result)) + (error[0] ? std::string(": ") + error : ""));
}

}  // namespace

extern "C" int ZOLTSMTPSendEmail(ZOLTSMTP *pMail, void (*pfnOnError)(const char *szMessage))
{
    // No exception may cross into the C caller; any exception is reported as out of memory.
    try {
        return sendMail(pMail, pfnOnError);
    } catch (...) {
        return fail(pfnOnError, "Out of memory");
    }
}
