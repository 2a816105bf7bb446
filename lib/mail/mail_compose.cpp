// Composing one notification and handing it to the SMTP client library, loaded at run
// time: the work of the sending process.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <zolt/error.h>
#include <zolt/event_log.h>
#include <zolt/key_value.h>
#include <zolt/mail.h>

#include "common/log.h"
#include "mail/mail_internal.h"

namespace {

constexpr int kSubjectSize = 512;
constexpr int kBodySize = 4096;
// The limit on the whole encoded subject word, used by fittingSubject.
constexpr size_t kEncodedSubjectMax = 511;
constexpr char kHeaders[] = "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n";

// A plain function the SMTP library can call; it forwards to errorCallback, which records the
// event and logs it.
void ZOLTMailSMTPErrorCallBack(const char *szMessage) { zolt::mail::errorCallback(szMessage); }

// The SMTP client library and its three functions.
struct SmtpLibrary {
    void *handle = nullptr;
    PFN_ZOLTSMTPSendEmail send = nullptr;
    PFN_ZOLTSMTPFreeZOLTSMTP release = nullptr;
    PFN_SzBase64Encode encode = nullptr;

    ~SmtpLibrary()
    {
        if (handle) dlclose(handle);
    }

    // RTLD_NOW resolves the library's symbols at load, so a broken library fails here. The lookups
    // stop at the first missing symbol, but release may already be set and is then still called by
    // composeAndSend.
    bool load()
    {
        handle = dlopen(ZOLT_SMTP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            zolt::logf(LOG_ERR, "%s:%d dlopen failed. (%s)\n", __FILE_NAME__, __LINE__, dlerror());
            return false;
        }
        send = reinterpret_cast<PFN_ZOLTSMTPSendEmail>(symbol("ZOLTSMTPSendEmail"));
        if (!send) return false;
        release = reinterpret_cast<PFN_ZOLTSMTPFreeZOLTSMTP>(symbol("ZOLTSMTPFreeZOLTSMTP"));
        if (!release) return false;
        encode = reinterpret_cast<PFN_SzBase64Encode>(symbol("SzBase64Encode"));
        return encode != nullptr;
    }

    void *symbol(const char *name)
    {
        void *address = dlsym(handle, name);
        if (!address) zolt::logf(LOG_ERR, "%s:%d dlsym failed. (%s)", __FILE_NAME__, __LINE__, dlerror());
        return address;
    }
};

// The longest start of subject whose encoded word fits its buffer, cut where a UTF-8
// character begins: an encoded word cut short would not decode at all.
std::string fittingSubject(const char *subject)
{
    const size_t overhead = strlen("=?UTF-8?B?") + strlen("?=");
    size_t n = strlen(subject);
    // With 12 bytes of "=?UTF-8?B?" and "?=", (511 - 12) / 4 * 3 = 372 raw bytes, whose 496 Base64
    // characters plus 12 come to 508. The loop then steps back over continuation bytes (10xxxxxx).
    const size_t maxBytes = (kEncodedSubjectMax - overhead) / 4 * 3;
    if (n > maxBytes) {
        n = maxBytes;
        while (n > 0 && (static_cast<unsigned char>(subject[n]) & 0xC0) == 0x80) --n;
    }
    return std::string(subject, n);
}

// Sets the subject, body and header words of the record; false on failure (logged).
bool fillMessage(ZOLTSMTP &mail, SmtpLibrary &library, const char *subject, const char *body)
{
    const std::string text = fittingSubject(subject);
    char *encoded = library.encode(text.c_str(), static_cast<int>(text.size()));
    if (!encoded) {
        zolt::logf(LOG_ERR, "%s:%d Failed to do base64 encode on subject.", __FILE_NAME__, __LINE__);
        return false;
    }
    // The encoded text is copied into word before it is freed.
    const std::string word = "=?UTF-8?B?" + std::string(encoded) + "?=";
    free(encoded);
    mail.szSubject = strdup(word.c_str());
    mail.szBody = strdup(body);
    mail.szHeaders = strdup(kHeaders);
    // Any strdup that failed makes this false; the fields that did succeed are released with the
    // rest of the record.
    return mail.szSubject && mail.szBody && mail.szHeaders;
}

std::string senderName()
{
    char company[512] = "";
    // A missing or unreadable mailfrom falls back to the fixed name.
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "mailfrom", company, sizeof company, 0) <= 0)
        strcpy(company, "DiskStovern");
    std::string name = zolt::mail::hostToken() + " - " + company;
    // Cut to 127 bytes.
    if (name.size() > 127) name.resize(127);
    return name;
}

}  // namespace

namespace zolt::mail {

void errorCallback(const char *message)
{
    (void)ZOLTLogSet(ZOLT_LOG_CLASS_SYS, 3, ZOLT_MAIL_EVENT_FAILED, message, "", "", "");
    zolt::logf(LOG_ERR, "%s (%d) Failed to send email. (%s)", __FILE_NAME__, __LINE__, message);
}

// Settings read here are freed on every return by Release; settings the caller gave are never
// freed.
void composeAndSend(const char *tag, SLIBSzHash **vars, const char *to, const ZOLTMAIL *given)
{
    ZOLTMAIL read{};
    const ZOLTMAIL *settings = given;
    struct Release {
        ZOLTMAIL *read;
        bool owned;
        ~Release()
        {
            if (owned) ZOLTMailFree(read);
        }
    } releaseSettings{&read, given == nullptr};
    if (!settings) {
        if (ZOLTMailGet(&read) != 0) {
            zolt::logf(LOG_ERR, "%s:%d Failed to get mail setting.", __FILE_NAME__, __LINE__);
            return;
        }
        settings = &read;
    }
    // Without a server or a first address there is nothing to send, and this return is not logged.
    if (!settings->szServer || !*settings->szServer || !settings->szMail1 || !*settings->szMail1) return;

    char lang[8] = "";
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "maillang", lang, sizeof lang, 0) <= 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get maillang, use enu instead. zolterr=[0x%04X]", __FILE_NAME__, __LINE__,
                   SLIBErrorGet());
        strcpy(lang, "enu");
    }
    static char subject[kSubjectSize], body[kBodySize];
    if (ZOLTMailReadByTagAndConvert(lang, tag, subject, sizeof subject, body, sizeof body, vars) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get mail content.", __FILE_NAME__, __LINE__);
        return;
    }
    ZOLTSMTP mail{};
    SmtpLibrary library;
    // Declared after library, so it is destroyed first, while the release function is still
    // loaded.
    struct Free {
        ZOLTSMTP *mail;
        SmtpLibrary *library;
        ~Free()
        {
            if (library->release) library->release(mail);
        }
    } freeMail{&mail, &library};
    // The temporary sender name lives until the end of this statement, so its c_str stays valid
    // during the call.
    const bool filled = ZOLTMailFillSMTPStruct(&mail, settings, senderName().c_str(), to) == 0;
    if (!filled) {
        zolt::logf(LOG_ERR, "%s:%d Failed to fill SMTP struct.", __FILE_NAME__, __LINE__);
    } else if (!mail.pTo || !mail.pTo->szAddr || !*mail.pTo->szAddr) {
        zolt::logf(LOG_ERR, "%s:%d There is no to email.", __FILE_NAME__, __LINE__);
    } else if (!mail.pFrom || !mail.pFrom->szAddr || !*mail.pFrom->szAddr) {
        zolt::logf(LOG_ERR, "%s:%d There is no from email.", __FILE_NAME__, __LINE__);
    } else if (library.load() && fillMessage(mail, library, subject, body)) {
        (void)library.send(&mail, ZOLTMailSMTPErrorCallBack);
    }
}

}  // namespace zolt::mail
