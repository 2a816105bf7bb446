// Releasing a message record of the SMTP client library.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <zolt/smtp.h>

// On the appliance's 32-bit machines the record is its thirteen 32-bit words.
static_assert(sizeof(void *) != 4 || sizeof(ZOLTSMTP) == 13 * 4);
static_assert(sizeof(void *) != 4 || sizeof(ZOLTSMTPNODE) == 3 * 4);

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
