/* The share database: the shared folders of the SMB configuration "/usr/zolt/etc/smb.conf"
 * kept in one keyed cache file with the configuration's reserved sections, written back to
 * the configuration after a change. Share names are compared without regard to case. */
#ifndef ZOLT_SHARE_H
#define ZOLT_SHARE_H

#include <stdio.h>

#include <zolt/types.h>
#include <zolt/bdb.h>
#include <zolt/sz_list.h>

#define ZOLT_SMB_CONF "/usr/zolt/etc/smb.conf"
#define ZOLT_SHARE_DB_PATH "/tmp/.db.zoltshare.0942"
#define ZOLT_SHARE_DB_TMP_PATH "/tmp/.db.zoltshare.tmp"
#define ZOLT_SHARE_NAME_MAX_CHARS 32

/* Access types (iFType) */
#define ZOLT_SHARE_GUEST_READ 1
#define ZOLT_SHARE_GUEST_WRITE 2
#define ZOLT_SHARE_NO_GUEST 4
/* FTP flags (iFTPFlags) */
#define ZOLT_SHARE_FTP_NO_LIST 1
#define ZOLT_SHARE_FTP_NO_MODIFY 2
#define ZOLT_SHARE_FTP_NO_DOWNLOAD 4
/* Kinds (ZOLTShareEnum mask) */
#define ZOLT_SHARE_KIND_ORDINARY 1
#define ZOLT_SHARE_KIND_USB 2
#define ZOLT_SHARE_KIND_SATA 4

/* One share: a fixed header followed by its texts in one allocation (free()). */
typedef struct _tag_ZOLTSHARE {
    char *szName;
    char *szComment;
    char *szPath;          /* starts with "/" */
    char *szInvalidUsers;  /* deny list: user names and "@group" entries, comma-separated */
    char *szWriteList;     /* read-write list */
    char *szReadList;      /* read-only list */
    int32_t iFType;
    int32_t iBrowseable;
    int32_t iFTPFlags;
    int32_t cbAlloc;
    int32_t cbSize;
} ZOLTSHARE;

/* The share cache handle. */
typedef struct _tag_ZOLTSHAREDB {
    ZOLTBDB *pDb;
} ZOLTSHAREDB;

ZOLT_BEGIN_DECLS

/* 1 when szName is a valid share name (the user name rule with at most 32 characters), else 0. */
ZOLT_API int ZOLTShareIsValidName(const char *szName);
/* A compact copy of pShare (free()); null with SLIB_E_PARAM (missing record, name or path,
 * negative numbers, a text with a line end), SLIB_E_SHARENAME, SLIB_E_PATH or SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD ZOLTSHARE *ZOLTShareAlloc(const ZOLTSHARE *pShare);

/* Opens the live share set, checking it against the file-sharing configuration. The set,
 * or null with the code of the open. Close with ZOLTShareDBClose. */
ZOLT_API ZOLT_NODISCARD ZOLTSHAREDB *ZOLTShareDBOpen(void);
/* Opens the set under szPath into *ppShareDb, building it from the configuration when a file
 * had to be created. 1 built, 0 opened, -1 failed (codes of the cache set life cycle). */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBOpenFile(ZOLTSHAREDB **ppShareDb, const char *szPath);
/* Checks the set in *ppShareDb against the configuration; rebuilds or reopens it as
 * needed. 1 rebuilt or reopened, 0 current, -1 failed. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBCheckAndRebuild(ZOLTSHAREDB **ppShareDb);
/* Closes the files of the set and frees it; null is ignored. */
ZOLT_API void ZOLTShareDBClose(ZOLTSHAREDB *pShareDb);
/* 1 when the share with the upper-cased key exists (its stored name copied to szName when
 * given), else 0 with SLIB_E_NOSHARE. */
ZOLT_API int ZOLTShareDBCheckExists(ZOLTSHAREDB *pShareDb, const char *szKey, int cbKey, char *szName, int cbName);
/* The next share of the walk into the growable *ppShare (reserved sections and control
 * records passed over). Start a walk with ZOLTBDbCursorSetType(pDb, BDB_CURSOR_FIRST).
 * 0; -1 with SLIB_E_DBEND at the end. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBCursorGet(ZOLTSHAREDB *pShareDb, ZOLTSHARE **ppShare);
/* The share named szName into the growable *ppShare. 0; -1 with SLIB_E_NOSHARE. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBGet(ZOLTSHAREDB *pShareDb, const char *szName, ZOLTSHARE **ppShare);
/* Stores a new share (szOldName null; SLIB_E_SHAREEXIST when the name exists in any case) or
 * replaces the share szOldName. 0 or -1 (codes of ZOLTShareAlloc, store codes). */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBSet(ZOLTSHAREDB *pShareDb, const char *szOldName, const ZOLTSHARE *pShare);
/* Removes the share. 0; -1 with SLIB_E_NOTFOUND. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBDelete(ZOLTSHAREDB *pShareDb, const char *szName);
/* Writes the configuration from the cache (reserved and kept sections first, then the shares
 * by upper-cased name), replacing it only when complete and synced. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBDump(ZOLTSHAREDB *pShareDb);
/* Stores the modification time of the configuration as the set's sync time; pConf, when
 * given, is the open new configuration of a write-back (flushed first). 0; -1 with
 * SLIB_E_PARAM, SLIB_E_WRITE, the stat codes or the store's code. */
ZOLT_API ZOLT_NODISCARD int ShareDbConfSyncTimeSet(ZOLTSHAREDB *pShareDb, FILE *pConf);
/* Unpacks a stored share value (cbValue bytes) into the growable *ppShare (null or an
 * earlier record). 0; -1 with SLIB_E_PARAM, SLIB_E_FORMAT or the grow code. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBUnPack(const void *pValue, int cbValue, ZOLTSHARE **ppShare);
/* Fills a new cache from the configuration stream. Sections that cannot be held as shares
 * (a line without "=", an invalid name or path) are kept verbatim and written back as they
 * were read. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTShareDBBuild(FILE *pConf, ZOLTSHAREDB *pShareDb);
/* Pushes the names of the shares of the kinds in iMask (1..7) onto *ppList under a shared
 * lock of "/tmp/lock/lock_smb". Their number, or -1 (SLIB_E_PARAM, SLIB_E_LOCK, ...). */
ZOLT_API ZOLT_NODISCARD int ZOLTShareEnum(SLIBSzList **ppList, int iMask);
/* The "guest ok" and "writeable" texts ("yes"/"no") of an access type; buffers of at least
 * 4 bytes. 0; -1 with SLIB_E_PARAM or SLIB_E_SHARETYPE. */
ZOLT_API ZOLT_NODISCARD int ShareFTypeSetToConf(int fType, char *szGuestOk, int cbGuestOk, char *szWriteable,
                                                int cbWriteable);
/* The access type of the "guest ok" and "writeable" texts: 2 yes/yes, 1 yes/no, 4 no/no;
 * -1 (SLIB_E_SYSCALL) for anything else. */
ZOLT_API int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable);

ZOLT_END_DECLS

#endif
