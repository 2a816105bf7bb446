/* Mail notification: messages named by a tag, taken from the interface language's
 * template file, filled with variables and sent by the SMTP client library
 * "/lib/libzoltsmtp.so" in a child process, so that the caller never waits for the server. */
#ifndef ZOLT_MAIL_H
#define ZOLT_MAIL_H

#include <stdint.h>

#include <zolt/types.h>
#include <zolt/sz_hash.h>
#include <zolt/smtp.h>

#define ZOLT_MAIL_TEMPLATE_DIR "/usr/zolt/zoltman/webman/texts/"
#define ZOLT_DDNS_CONF "/etc/ddns.conf"

/* The event recorded in the system event log when a mail cannot be made or sent. */
#define ZOLT_MAIL_EVENT_FAILED 0x11100800

/* Mail settings ("/etc/zoltinfo.conf"). Strings are heap copies, "" for an absent key;
 * ZOLTMailFree frees them. */
typedef struct _tag_ZOLTMAIL {
    char *szServer; /* "eventsmtp" */
    int port;       /* "eventport"; 25 when 0 or absent */
    int fAuth;      /* "eventauth" is "yes" (any case) */
    char *szUser;   /* "eventuser" */
    char *szPass;   /* "eventpass" */
    int fSSL;       /* "eventusessl" is "yes" (any case) */
    char *szMail1;  /* "eventmail1" */
    char *szMail2;  /* "eventmail2" */
} ZOLTMAIL;

/* A DDNS entry of "/etc/ddns.conf". */
typedef struct _tag_ZOLTDDNS {
    char szName[16];
    char szHostname[128];
    char szUsername[128];
    char szPasswd[128];
} ZOLTDDNS;

ZOLT_BEGIN_DECLS

/* ZOLTMailSendMessage(szTag, ppVars, null, null). */
ZOLT_API int ZOLTMailSend(const char *szTag, SLIBSzHash **ppVars);
/* ZOLTMailSendMessage(szTag, ppVars, szTo, null). */
ZOLT_API int ZOLTMailSendTo(const char *szTag, SLIBSzHash **ppVars, const char *szTo);
/* Composes and sends the message szTag in a detached process and returns at once. ppVars
 * (may be null) adds the caller's variables to the standard ones; szTo (not empty)
 * replaces the configured recipients; pSettings null means the settings are read. The
 * child holds none of the caller's descriptors (lock files among them), its standard
 * streams are /dev/null, and it exits when done; failures go to the system event log
 * (ZOLT_MAIL_EVENT_FAILED) and to the system log under the caller's program name.
 * Returns 1 when the sending was handed on, 0 when szTag is null or empty (nothing
 * sent), -1 when it could not be (logged). A detached thread of the library, with every
 * signal blocked, starts the program "/lib/zolt/mailsend" as the sending process and
 * waits for it, so that nothing is left for the caller to reap; a process that exits
 * (exit, or a return from main) first lets the sendings it handed on start. */
ZOLT_API int ZOLTMailSendMessage(const char *szTag, SLIBSzHash **ppVars, const char *szTo, const ZOLTMAIL *pSettings);
/* Fills *pSettings from "/etc/zoltinfo.conf". 0, or -1 (logged; the record then freed and
 * cleared) with SLIB_E_PARAM or the code of the failed read. */
ZOLT_API ZOLT_NODISCARD int ZOLTMailGet(ZOLTMAIL *pSettings);
/* Frees the strings of *pSettings and clears it; null is ignored. */
ZOLT_API void ZOLTMailFree(ZOLTMAIL *pSettings);
/* Fills *pMail (zero-filled by the caller) from the settings: server, port, flags, the
 * credentials with fAuth, the sender szSenderName <eventmail1, or szTo when eventmail1 is
 * empty>, and the recipients: szTo alone when given, else eventmail2 (when set) then
 * eventmail1. 0, or -1 (logged) with SLIB_E_PARAM or SLIB_E_NOMEM; the strings already
 * copied stay for ZOLTSMTPFreeZOLTSMTP. */
ZOLT_API ZOLT_NODISCARD int ZOLTMailFillSMTPStruct(ZOLTSMTP *pMail, const ZOLTMAIL *pSettings,
                                                   const char *szSenderName, const char *szTo);
/* Reads the message szTag of the template file of language szLang, fills the standard
 * variables and those of *ppVars (may be null), and copies the subject (the text after
 * "Subject:") into szSubject and the rest into szBody (both cut to their sizes). 0, or -1
 * (logged) with SLIB_E_PARAM, SLIB_E_NOMEM, SLIB_E_OPEN, SLIB_E_NOTFOUND (no such tag),
 * SLIB_E_FORMAT (no subject line) or the code of the substitution. */
ZOLT_API ZOLT_NODISCARD int ZOLTMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject,
                                                        int cbSubject, char *szBody, int cbBody,
                                                        SLIBSzHash **ppVars);
/* Removes trailing spaces, tabs, carriage returns and line feeds of szLine in place. 0, or
 * -1 (logged) for a null line. */
ZOLT_API int ZOLTMailTrimTail(char *szLine);
/* Reads section szName of "/etc/ddns.conf" into *pOut: 1 with its three keys, 0 when the
 * section is absent or empty, -1 with SLIB_E_PARAM, SLIB_E_NOMEM, the code of the read, or
 * when a key is missing (the other fields are filled). */
ZOLT_API ZOLT_NODISCARD int ZOLTDDNSConfigGet(const char *szName, ZOLTDDNS *pOut);
/* Reads the IPv4 address and netmask of interface szIfName (network byte order): 1, else 0. */
ZOLT_API ZOLT_NODISCARD int SLIBNetIfAddrGet(const char *szIfName, uint32_t *pAddr, uint32_t *pNetmask);

ZOLT_END_DECLS

#endif
