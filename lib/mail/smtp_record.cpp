// Filling the message record of the SMTP library from the mail settings.
#include <stdlib.h>
#include <string.h>

#include <zolt/error.h>
#include <zolt/mail.h>

#include "common/fail.h"
#include "common/log.h"

namespace {

// A heap copy of text; false when memory is short.
bool copyTo(char *&field, const char *text)
{
    // A null text becomes an empty heap string, so on success the field is never null.
    field = strdup(text ? text : "");
    return field != nullptr;
}

ZOLTSMTPNODE *newNode(const char *name, const char *addr)
{
    auto *node = static_cast<ZOLTSMTPNODE *>(calloc(1, sizeof(ZOLTSMTPNODE)));
    if (!node) return nullptr;
    // name and addr are copied only when non-null; a null one leaves that field null from calloc.
    if ((name && !copyTo(node->szName, name)) || (addr && !copyTo(node->szAddr, addr))) {
        free(node->szName);
        free(node);
        return nullptr;
    }
    return node;
}

// message is a format that takes the file name and the line; the code is recorded and -1 returned.
int failed(const char *message, int line, int code)
{
    zolt::logf(LOG_ERR, message, __FILE_NAME__, line);
    return ZOLT_FAIL_QUIET(-1, code);
}

}  // namespace

extern "C" int ZOLTMailFillSMTPStruct(ZOLTSMTP *pMail, const ZOLTMAIL *pSettings, const char *szSenderName,
                                      const char *szTo)
{
    if (!pMail || !pSettings || !szSenderName) return failed("%s (%d) Bad parameter.", __LINE__, SLIB_E_PARAM);
    if (!pSettings->szServer || !*pSettings->szServer)
        return failed("%s (%d) SMTP server can't be empty.", __LINE__, SLIB_E_PARAM);
    const bool haveTo = szTo && *szTo;
    if (!copyTo(pMail->szServer, pSettings->szServer)) return failed("%s (%d) Failed to calloc().", __LINE__, SLIB_E_NOMEM);
    pMail->iPort = pSettings->port;
    pMail->fAuth = pSettings->fAuth;
    // User and password are copied only with fAuth, and a null one becomes empty.
    if (pMail->fAuth && (!copyTo(pMail->szUser, pSettings->szUser) || !copyTo(pMail->szPass, pSettings->szPass)))
        return failed("%s (%d) Failed to calloc().", __LINE__, SLIB_E_NOMEM);
    pMail->fSSL = pSettings->fSSL;

    const char *mail1 = pSettings->szMail1 ? pSettings->szMail1 : "";
    // The sender address is szMail1 when set, else szTo, else empty, which the send's
    // isSingleAddress check refuses.
    const char *from = *mail1 ? mail1 : haveTo ? szTo : "";
    pMail->pFrom = newNode(szSenderName, from);
    if (!pMail->pFrom) return failed("%s (%d) Failed to malloc pFrom.", __LINE__, SLIB_E_NOMEM);

    // With szTo the message goes only to it, whatever the settings hold.
    if (haveTo) {
        pMail->pTo = newNode(nullptr, szTo);
        return pMail->pTo ? 0 : failed("%s (%d) Failed to malloc pTo.", __LINE__, SLIB_E_NOMEM);
    }
    // With neither szTo nor szMail1, pTo is a node with a null address; sending skips it and
    // reports no recipient.
    pMail->pTo = newNode(nullptr, *mail1 ? mail1 : nullptr);
    if (!pMail->pTo) return failed("%s (%d) Failed to malloc pTo.", __LINE__, SLIB_E_NOMEM);
    // szMail2 is used only alongside szMail1.
    if (*mail1 && pSettings->szMail2 && *pSettings->szMail2) {
        ZOLTSMTPNODE *second = newNode(nullptr, pSettings->szMail2);
        if (!second) return failed("%s (%d) Failed to calloc().", __LINE__, SLIB_E_NOMEM);
        second->pNext = pMail->pTo;  // eventmail2 goes first
        pMail->pTo = second;
    }
    return 0;
}
