/* The SMTP client library "/lib/libzoltsmtp.so": sends one message record. It is a library
 * of its own (link -lzoltsmtp, or load it at run time as mail notification does); libzolt
 * does not contain these functions. */
#ifndef ZOLT_SMTP_H
#define ZOLT_SMTP_H

#include <zolt/types.h>

#define ZOLT_SMTP_LIBRARY "/lib/libzoltsmtp.so"

/* An address of a message: the display name (sender only), the address, and the next
 * recipient (recipients only). */
typedef struct _tag_ZOLTSMTPNODE {
    char *szName;
    char *szAddr;
    struct _tag_ZOLTSMTPNODE *pNext;
} ZOLTSMTPNODE;

/* The message handed to the SMTP client library. On the appliance (32 bits) it is thirteen
 * 32-bit words, word n being the n-th field below; on a 64-bit host every pointer field is
 * a pointer (8 bytes) and every number an int (4 bytes), in the same order with the same
 * meaning, and both libraries are built from this one declaration. Zero-filled before use;
 * every string is a heap copy owned by the record (ZOLTSMTPFreeZOLTSMTP frees them). */
typedef struct _tag_ZOLTSMTP {
    char *szServer;       /* word 0: server host */
    int iPort;            /* word 1 */
    int fAuth;            /* word 2 */
    char *szUser;         /* word 3: only with fAuth */
    char *szPass;         /* word 4: only with fAuth */
    int fSSL;             /* word 5 */
    ZOLTSMTPNODE *pTo;    /* word 6: first recipient */
    ZOLTSMTPNODE *pFrom;  /* word 7: sender */
    void *pReserved1;     /* word 8: zero */
    void *pReserved2;     /* word 9: zero */
    char *szSubject;      /* word 10: the Subject header's text */
    char *szBody;         /* word 11 */
    char *szHeaders;      /* word 12: further header lines, each ended by "\n" */
} ZOLTSMTP;

/* The functions of the library, as mail notification looks them up. */
typedef int (*PFN_ZOLTSMTPSendEmail)(ZOLTSMTP *pMail, void (*pfnOnError)(const char *szMessage));
typedef void (*PFN_ZOLTSMTPFreeZOLTSMTP)(ZOLTSMTP *pMail);
typedef char *(*PFN_SzBase64Encode)(const char *pData, int cbData);

ZOLT_BEGIN_DECLS

/* Sends *pMail: to the server szServer:iPort (implicit TLS on port 465 with fSSL, else
 * STARTTLS required with fSSL, plain without), with AUTH szUser/szPass when fAuth, from
 * pFrom to every node of pTo in list order. The server's certificate must be valid for
 * szServer under the device's certificate authorities. Every address must be a single
 * address and no header text may hold a line break; such a record is refused unsent. A
 * failure calls pfnOnError (when not null) with a message that never holds the password.
 * 0 when the server took the message, else -1. Gives up after 30 s without progress. */
ZOLT_API ZOLT_NODISCARD int ZOLTSMTPSendEmail(ZOLTSMTP *pMail, void (*pfnOnError)(const char *szMessage));
/* Frees every string and node of *pMail and clears it; null is ignored. */
ZOLT_API void ZOLTSMTPFreeZOLTSMTP(ZOLTSMTP *pMail);
/* The Base64 encoding (standard alphabet, "=" padding, one line) of cbData bytes of pData,
 * in a block the caller frees with free(); null when pData is null, cbData negative or
 * memory is short. */
ZOLT_API ZOLT_NODISCARD char *SzBase64Encode(const char *pData, int cbData);

ZOLT_END_DECLS

#endif
