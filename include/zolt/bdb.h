/* Keyed cache files: B-tree files (the Berkeley DB 1.85 dbopen interface) holding byte-string
 * keys and values, with the control records every cache file of the account databases carries,
 * and string lists stored as one value.
 *
 * Keys and values are stored exactly as given: the layer adds and strips no terminator.
 * Keys are ordered byte-wise (a shorter key before a longer one with the same prefix).
 * A key whose first byte is "#" is a control record; enumerations can skip them.
 *
 * Buffers handed out by ZOLTBDbGet and ZOLTBDbCursorGet are growable buffers owned by the
 * caller: a pointer (null at first) and a length variable, grown with ZOLTCheckAndRealloc
 * and freed by the caller with free(). After a read the length variable holds the size of
 * the record copied (the capacity is at least that).
 *
 * Cache files are refused when their path is a symbolic link, when they are not regular
 * files, when they are owned by neither root nor the calling user, or when group or others
 * may write them (SLIB_E_ACCESS, nothing opened). Files created here are owned by the
 * creating user with mode 0644. */
#ifndef ZOLT_BDB_H
#define ZOLT_BDB_H

#include <zolt/types.h>
#include <zolt/sz_list.h>

/* Cursor movements (cursorType) */
#define BDB_CURSOR_SET 1   /* smallest key >= the key passed in the key buffer */
#define BDB_CURSOR_FIRST 2 /* first record */
#define BDB_CURSOR_LAST 3  /* last record */
#define BDB_CURSOR_NEXT 4  /* record after the cursor */
#define BDB_CURSOR_PREV 5  /* record before the cursor */

/* Control record keys as stored (lengths include exactly the bytes shown; the deprecated
 * key includes its terminating NUL). */
#define ZOLT_BDB_KEY_SYNC_TIME "#ZOLT@SYNC@TIME"
#define ZOLT_BDB_KEY_SYNC_TIME_LEN 15
#define ZOLT_BDB_KEY_DEPRECATED "#ZOLT@DEPRECATED"
#define ZOLT_BDB_KEY_DEPRECATED_LEN 17
#define ZOLT_BDB_KEY_EXPIRE_TIME "#ZOLT@EXPIRE@TIME"
#define ZOLT_BDB_KEY_EXPIRE_TIME_LEN 17

/* Domain accounts older than this many seconds are stale. */
#define ZOLT_BDB_DOMAIN_EXPIRE_SECONDS 300

/* Cache files smaller than this are rebuilt. */
#define ZOLT_BDB_MIN_FILE_SIZE 8192

/* One open cache file; owned by whoever opened it, released by ZOLTBDbClose. */
typedef struct _tag_ZOLTBDB {
    void *pDb;           /* the open B-tree (a DB * of <db_185.h>); null once closed */
    uint32_t cursorType; /* movement of the next cursor read; BDB_CURSOR_NEXT after opening */
} ZOLTBDB;

ZOLT_BEGIN_DECLS

/* Opens the B-tree file at szPath with the open(2) flags iFlags (O_RDWR, or O_RDWR|O_CREAT);
 * fDup 1 allows duplicate keys (the id files), 0 not. Returns a new handle, or null with
 * SLIB_E_PARAM (no szPath), SLIB_E_NOMEM, SLIB_E_ACCESS (EACCES, or a refused file: symbolic
 * link, not owned by root or the caller, writable by group or others), SLIB_E_NOFILE
 * (absent), SLIB_E_INVAL (not a B-tree file of this library), SLIB_E_NOSPACE, SLIB_E_OPEN
 * (anything else, a directory included). A created file gets mode 0644. */
ZOLT_API ZOLT_NODISCARD ZOLTBDB *ZOLTBDbOpen(const char *szPath, int iFlags, int fDup);

/* Closes the file and frees the handle. 0 even when the close failed (then SLIB_E_IO,
 * SLIB_E_INTR, SLIB_E_NOSPACE or SLIB_E_ROFS is recorded); -1 with SLIB_E_PARAM for null. */
ZOLT_API int ZOLTBDbClose(ZOLTBDB *pBdb);

/* Reads the value under pKey (cbKey bytes; the first one in a duplicate-keys file) into
 * *ppValue, *pcbValue = its length. 0; -1 with SLIB_E_PARAM, SLIB_E_NOTFOUND (absent), SLIB_E_IO,
 * SLIB_E_INTR, SLIB_E_DBGET, or the grow failure of ZOLTCheckAndRealloc. */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbGet(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey, void **ppValue,
                                       unsigned *pcbValue);

/* Stores pValue (cbValue bytes) under pKey (cbKey bytes): replaces the value of an existing
 * key, or in a duplicate-keys file adds one more record. A control key ("#" first) is
 * always replaced, never duplicated.
 * 0; -1 with SLIB_E_PARAM (any argument missing or zero), SLIB_E_IO, SLIB_E_INTR,
 * SLIB_E_NOSPACE, SLIB_E_DBPUT (a failed removal of an old control record records nothing
 * new). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbSet(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey, const void *pValue,
                                       unsigned cbValue);

/* Removes every record under pKey (cbKey bytes). 0; -1 with SLIB_E_PARAM, SLIB_E_NOTFOUND (absent),
 * SLIB_E_INTR, SLIB_E_IO, SLIB_E_NOSPACE, SLIB_E_DBDEL. */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbDelete(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey);

/* Sets the movement of the next cursor read (BDB_CURSOR_SET to BDB_CURSOR_PREV).
 * 0; -1 with SLIB_E_PARAM for a null handle or another iType. */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbCursorSetType(ZOLTBDB *pBdb, unsigned iType);

/* Moves the cursor by pBdb->cursorType and copies the record there into the key and value
 * buffers. With BDB_CURSOR_SET the search key is the current content of *ppKey, *pcbKey
 * bytes long. fSkipControl 1 passes over control records (a FIRST read goes on as NEXT,
 * a LAST read as PREV); SET together with skipping is refused (SLIB_E_PARAM). The cursor
 * type itself is left unchanged. 0; -1 with SLIB_E_PARAM, SLIB_E_DBEND (no more records
 * in that direction: the end of a walk), SLIB_E_IO, SLIB_E_INTR, SLIB_E_DBGET, or the
 * grow failure of ZOLTCheckAndRealloc. */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbCursorGet(ZOLTBDB *pBdb, int fSkipControl, void **ppKey, unsigned *pcbKey,
                                             void **ppValue, unsigned *pcbValue);

/* Stores iTime as the modification time of the source text file this cache was synchronised
 * with ("#ZOLT@SYNC@TIME", 4 bytes, host byte order). 0 or -1 (codes of ZOLTBDbSet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbConfSyncTimeSet(ZOLTBDB *pBdb, int32_t iTime);

/* Reads the stored sync time into *pTime. 0; -1 with SLIB_E_PARAM, SLIB_E_NOTFOUND,
 * SLIB_E_DBGET (also for a stored value that is not 4 bytes) and the codes of ZOLTBDbGet. */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbConfSyncTimeGet(ZOLTBDB *pBdb, int32_t *pTime);

/* 1 when the stored sync time differs from iMtime (the source changed), 0 when it equals it,
 * -1 when it cannot be read (absent included; the code of ZOLTBDbConfSyncTimeGet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbIsNeedToRebuild(ZOLTBDB *pBdb, int32_t iMtime);

/* Stores the deprecated flag fDeprecated (0 current, 1 replaced: holders must reopen) under
 * "#ZOLT@DEPRECATED" with its NUL. 0 or -1 (codes of ZOLTBDbSet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbDeprecatedSet(ZOLTBDB *pBdb, int32_t fDeprecated);

/* The stored deprecated flag, or -1 when it cannot be read (codes as ZOLTBDbConfSyncTimeGet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbDeprecatedGet(ZOLTBDB *pBdb);

/* Stores the current time as the load time of the domain accounts ("#ZOLT@EXPIRE@TIME").
 * 0 or -1 (codes of ZOLTBDbSet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbDomainExpireTimeSet(ZOLTBDB *pBdb);

/* Reads the stored load time of the domain accounts. 0 or -1 (as ZOLTBDbConfSyncTimeGet). */
ZOLT_API ZOLT_NODISCARD int ZOLTBDbDomainExpireTimeGet(ZOLTBDB *pBdb, int32_t *pTime);

/* 1 when the domain accounts of the file are stale: never loaded, or loaded more than
 * 300 seconds ago (the difference taken as unsigned 32-bit, so a load time in the future is
 * stale too); 0 when fresh, when another read failure occurred, and for a null handle
 * (SLIB_E_PARAM). */
ZOLT_API int ZOLTBDbDomainIsNeedToRebuild(ZOLTBDB *pBdb);

/* A heap copy of the block of pList in its stored form (32-bit offsets from the block start,
 * host byte order); cbSize must be the list's cbAlloc. Free with free(). Null with
 * SLIB_E_PARAM (no list, or a size that is not the list's) or SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD void *ZOLTListDBPack(SLIBSzList *pList, int cbSize);

/* A usable list from the stored record pRecord of cbSize bytes (a heap copy; free with
 * SLIBSzListFree). The record is checked whole first: header sizes, every offset inside the
 * block and every string terminated inside it. Null with SLIB_E_PARAM (no record, damaged
 * or foreign record) or SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD SLIBSzList *ZOLTListDBUnpack(const void *pRecord, int cbSize);

/* Stores pList under the key "#" + szSection upper-cased by ASCII rules + NUL.
 * 0; -1 with SLIB_E_PARAM, SLIB_E_NOMEM or the codes of ZOLTBDbSet. */
ZOLT_API ZOLT_NODISCARD int ZOLTListDBSet(ZOLTBDB *pBdb, const char *szSection, SLIBSzList *pList);

ZOLT_END_DECLS

#endif
