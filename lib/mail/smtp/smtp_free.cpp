// Releasing a message record of the SMTP client library.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <zolt/smtp.h>

namespace {

void freeNodes(ZOLTSMTPNODE *node)
{
    while (node) {
        ZOLTSMTPNODE *next = node->pNext;
        free(node->szName);
        free(node->szAddr);
        free(node);
        node = next;
    }
}

}  // namespace

extern "C" void ZOLTSMTPFreeZOLTSMTP(ZOLTSMTP *pMail)
{
    if (!pMail) return;
    for (char *text : {pMail->szServer, pMail->szUser, pMail->szPass, pMail->szSubject, pMail->szBody, pMail->szHeaders})
        free(text);
    freeNodes(pMail->pTo);
    freeNodes(pMail->pFrom);
    memset(pMail, 0, sizeof *pMail);
}
