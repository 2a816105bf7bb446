/* Auto-block: addresses blocked after repeated failed logins ("/etc/zoltIPs.deny"), the
 * auto-block settings, the older FTP deny lines of "/etc/hosts.deny", and the checks of
 * dotted IPv4 addresses they share. */
#ifndef ZOLT_AUTOBLOCK_H
#define ZOLT_AUTOBLOCK_H

#include <time.h>

#include <zolt/types.h>
#include <zolt/sz_hash.h>
#include <zolt/sz_list.h>

#define ZOLT_AUTOBLOCK_LIST "/etc/zoltIPs.deny"
#define ZOLT_AUTOBLOCK_LIST_TMP "/etc/zoltIPs.deny.tmp"
#define ZOLT_HOSTS_DENY "/etc/hosts.deny"

/* Bytes the list is walked by in AutoBlockIMmapProcess (8192 records). */
#define ZOLT_AUTOBLOCK_WINDOW 65536

/* Actions of AutoBlockIMmapProcess on each live record (iType) */
#define AUTOBLOCK_TYPE_CALLBACK 0     /* pfnCallback(fd, record, arg) */
#define AUTOBLOCK_TYPE_COPY_BUT_ONE 1 /* write it to fd unless its address is *(uint32_t *)arg */
#define AUTOBLOCK_TYPE_COPY_BUT_SET 2 /* write it to fd unless its address is in the 0-ended uint32_t array arg */
#define AUTOBLOCK_TYPE_CLEAR 3        /* clear it in place when its address is *(uint32_t *)arg */
#define AUTOBLOCK_TYPE_FIND 4         /* report a match (result 1) when its address is *(uint32_t *)arg */

/* The auto-block settings, kept in "/etc/zoltinfo.conf". */
typedef struct _tag_ZOLTAUTOBLOCKCONF {
    int32_t iAttempts;   /* "autoblock_attempts": failed logins that trigger a block */
    int32_t iAttemptMin; /* "autoblock_attempt_min": within this many minutes */
    int32_t iExpireDay;  /* "autoblock_expriedday": days until a block expires; 0 never */
    int32_t iNotify;     /* "autoblock_notify": 1 when "yes" (exactly), else 0 */
} ZOLTAUTOBLOCKCONF;

/* One record of the list, in the device's byte order: the time of the block (seconds since
 * 1970 UTC) and the IPv4 address as inet_aton stores it. Time or address 0: empty. */
typedef struct _tag_AUTOBLOCKRECORD {
    uint32_t iTime;
    uint32_t iAddr;
} AUTOBLOCKRECORD;

/* The callback of type 0: 1 stops the scan (AutoBlockIMmapProcess then returns 1). */
typedef int (*PFN_AUTOBLOCK_CALLBACK)(int iFd, AUTOBLOCKRECORD *pRecord, void *pArg);

/* What AutoBlockIMmapProcess scans and how. */
typedef struct _tag_AUTOBLOCKMMAP {
    int iProt;         /* mmap protection (PROT_READ; PROT_READ | PROT_WRITE for type 3) */
    int iFlags;        /* mmap sharing (MAP_SHARED for type 3, so the clearing reaches the file) */
    int iType;         /* AUTOBLOCK_TYPE_* */
    int iLockOp;       /* flock operation taken on the open file (LOCK_EX | LOCK_NB, ...) */
    int iOpenFlags;    /* open flags (O_RDONLY; O_RDWR for type 3) */
    int iFileSize;     /* bytes to scan, above 0 (only what the file holds is read) */
    int iStartOffset;  /* records that end at or before this byte offset are skipped */
    time_t tNow;       /* the current time */
    int iExpireSecs;   /* a record is expired when tNow >= its time + iExpireSecs; 0: never */
    const char *szPath;
    PFN_AUTOBLOCK_CALLBACK pfnCallback; /* type 0 */
} AUTOBLOCKMMAP;

ZOLT_BEGIN_DECLS

/* Settings */

/* Reads the four settings (absent keys read 0) under the settings file's shared lock.
 * 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM or the code of the lock or the read. */
ZOLT_API ZOLT_NODISCARD int ZOLTAutoBlockConfGet(ZOLTAUTOBLOCKCONF *pConf);
/* Writes the settings of *pConf that differ from the stored ones (numbers with "%d", notify
 * as "yes" or "no") under the settings file's exclusive lock, then makes the FTP daemon
 * reload (also when nothing differed). 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM or the
 * code of the read, the lock or the write. */
ZOLT_API ZOLT_NODISCARD int ZOLTAutoBlockConfSet(const ZOLTAUTOBLOCKCONF *pConf);

/* The block list */

/* Blocks the address szIP as of now: the list is rewritten through
 * ZOLT_AUTOBLOCK_LIST_TMP (mode 0644, synced, renamed over the list) without the
 * address's earlier records and without expired ones, with the new record last. Records
 * event 0x12A00003 in the system event log and, when the settings ask for it, sends the
 * mail "AutoBlockAdd". 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM, SLIB_E_IPADDR (text that
 * inet_aton refuses), SLIB_E_OPEN, SLIB_E_WRITE or the code of the settings read or the
 * scan; the list is then unchanged. */
ZOLT_API ZOLT_NODISCARD int ZOLTAutoBlockIPAdd(const char *szIP);
/* Opens pDesc->szPath and walks its records in windows of ZOLT_AUTOBLOCK_WINDOW bytes,
 * applying pDesc->iType to every live record (not empty, not expired, past the start
 * offset); the file is open and locked (pDesc->iLockOp) for the whole walk. A size that is
 * no multiple of 8 leaves its last bytes alone. 1 when the callback or type 4 reported a
 * match, 0 after a full walk, -1 with SLIB_E_PARAM (null or bad descriptor, a type's
 * argument missing), SLIB_E_NOFILE, SLIB_E_LOCK, SLIB_E_STAT, SLIB_E_MMAP, SLIB_E_WRITE. */
ZOLT_API ZOLT_NODISCARD int AutoBlockIMmapProcess(const AUTOBLOCKMMAP *pDesc, int iFd, void *pArg);
/* Opens szPath (iOpenFlags; a created file gets mode 0644) and takes flock(iLockOp),
 * trying up to 30 times a second apart. The descriptor, or -1 with SLIB_E_PARAM,
 * SLIB_E_NOFILE (the file does not exist: at once), SLIB_E_LOCK (30 tries failed). */
ZOLT_API ZOLT_NODISCARD int AutoBlockFileOpen(const char *szPath, int iOpenFlags, int iLockOp);
/* Unlocks and closes iFd (ignored when negative). */
ZOLT_API void AutoBlockFileClose(int iFd);
/* Sends SIGHUP to every running process whose command name is "ftpd" (never to a process
 * group). 0, or -1 when none was signalled (logged "Failed to hup ftpd"). */
ZOLT_API int AutoBlockServicesHup(void);

/* The FTP deny lines of "/etc/hosts.deny" ("daemons : client [: ...]") */

/* Pushes onto *ppList (which may move) the client field of every deny line that is a usable
 * address (ZOLTNetIsIPAddr), as written. The list's item count, or -1 (null list, file
 * that cannot be opened, failed push). */
ZOLT_API ZOLT_NODISCARD int ConnSecurityDenyIPEnum(SLIBSzList **ppList);
/* Removes the deny lines whose client field is one of the addresses of pList. The number
 * of lines removed, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM or the codes of
 * NetBackupIModifyConf. */
ZOLT_API ZOLT_NODISCARD int ConnSecurityDenyIPDelete(SLIBSzList *pList);
/* Removes the lines of "/etc/hosts.deny" whose client field is a key of *ppHash. Every
 * other line stays byte for byte; the new file is synced and renamed in only when a line
 * was removed. The number removed, or -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_READ,
 * SLIB_E_WRITE, SLIB_E_RENAME (the file then unchanged). */
ZOLT_API ZOLT_NODISCARD int NetBackupIModifyConf(SLIBSzHash **ppHash);

/* Addresses */

/* 1 when szText is four numbers (decimal, "0x" hexadecimal or "0" octal) separated by "."
 * forming a usable unicast address: first 1..223 and not 127, second and third at most
 * 255, fourth below 255. Else 0 with SLIB_E_IPADDR. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetIsIPAddr(const char *szText);
/* Reads up to four "."-separated non-negative numbers of szText into aiParts. 4 when the
 * text is exactly four numbers; otherwise the count read before the first missing "." or
 * the text after the fourth number, with SLIB_E_IPADDR. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetSepIP(const char *szText, int aiParts[4]);

ZOLT_END_DECLS

#endif
