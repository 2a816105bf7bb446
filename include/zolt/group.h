/* The group database: groups of "/etc/group" and "/etc/group_desc", with domain groups,
 * kept in a set of three keyed cache files under "/tmp/.db.group" and written back after a
 * change. Names are compared without regard to case. */
#ifndef ZOLT_GROUP_H
#define ZOLT_GROUP_H

#include <grp.h>
#include <stdio.h>

#include <zolt/types.h>
#include <zolt/bdb.h>
#include <zolt/sz_list.h>

#define ZOLT_GROUP_FILE "/etc/group"
#define ZOLT_GROUP_DESC_FILE "/etc/group_desc"
#define ZOLT_DOMAIN_GROUP_FILE "/usr/zolt/etc/private/domain_group"
#define ZOLT_GROUP_DB_PREFIX "/tmp/.db.group"
#define ZOLT_GROUP_DB_TMP_PREFIX "/tmp/.db.group.tmp"

#define ZOLT_GROUP_LOCAL 1
#define ZOLT_GROUP_DOMAIN 2
#define ZOLT_GID_FIRST_FREE 65536
#define ZOLT_GID_LAST_FREE 95536
#define ZOLT_GROUP_NAME_MAX_CHARS 15
#define ZOLT_SMMSP_GID 25

/* ZOLTSmmspGroupSet operations */
#define ZOLT_SMMSP_ADD 1
#define ZOLT_SMMSP_RENAME 2
#define ZOLT_SMMSP_REMOVE 3

/* One group: header, a null-terminated array of member pointers, the name and the member
 * texts in one allocation (released with free()). */
typedef struct _tag_ZOLTGROUP {
    char *szName;
    int32_t gid;          /* -1 on set: a free one */
    char **ppMembers;     /* null-terminated */
    int32_t iType;        /* ZOLT_GROUP_LOCAL or ZOLT_GROUP_DOMAIN (a backslash in the name) */
    uint32_t cbAlloc;
} ZOLTGROUP;

/* The three cache files of the group set. */
typedef struct _tag_ZOLTGROUPDB {
    ZOLTBDB *pGRPName; /* ".name.0942": upper name -> group line */
    ZOLTBDB *pGRPGID;  /* ".id.0942" (duplicates): "%06d" gid -> upper name; "#CURRENT_GID" */
    ZOLTBDB *pGRPDesc; /* ".desc.0942": upper name -> "name:description" */
} ZOLTGROUPDB;

ZOLT_BEGIN_DECLS

/* Builds a group record into *ppGroup (null or an earlier record, grown as needed). Members
 * "nobody" and empty ones are dropped. 0; -1 with SLIB_E_PARAM (missing argument, a text
 * inside the record) or the grow failure. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupAlloc2(ZOLTGROUP **ppGroup, const char *szName, int iGid,
                                            const char **ppMembers);
/* A new record unpacked from a stored group line, or null (SLIB_E_FORMAT, SLIB_E_GROUPREC). */
ZOLT_API ZOLT_NODISCARD ZOLTGROUP *ZOLTGroupAlloc(const char *szValue);
/* 1 when szName is a valid group name (the user name rule with at most 15 characters), else 0. */
ZOLT_API int ZOLTGroupIsValidName(const char *szName);

/* ---- Record level: the caller holds the set and the lock. ---- */
/* Opens the live group set, checking it against the text files. The set, or null with the
 * code of the open. Close with ZOLTGroupDBClose. */
ZOLT_API ZOLT_NODISCARD ZOLTGROUPDB *ZOLTGroupDBOpen(void);
/* Closes the files of the set and frees it; null is ignored. */
ZOLT_API void ZOLTGroupDBClose(ZOLTGROUPDB *pGroupDb);
/* Opens the set under szPrefix into *ppGroupDb, building it from the text files when a file
 * had to be created. 1 built, 0 opened, -1 failed (codes of the cache set life cycle). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBOpenFile(ZOLTGROUPDB **ppGroupDb, const char *szPrefix);
/* Checks the set in *ppGroupDb against its sources; rebuilds or reopens it as needed.
 * 1 rebuilt or reopened, 0 current, -1 failed. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBCheckAndRebuild(ZOLTGROUPDB **ppGroupDb);
/* Builds a new set from the text files and swaps it in. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBRebuild(void);
/* Fills a freshly created set from the text files; members are canonicalised against the
 * user set. 0; -1 with SLIB_E_OPEN or SLIB_E_FORMAT (nothing the cache cannot hold is
 * built, so no write-back can drop it). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBBuild(ZOLTGROUPDB *pGroupDb);
/* Writes the set back to "/etc/group" (index line, then ascending gid order) and
 * "/etc/group_desc", replacing them only when both were written and synced. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBDump(ZOLTGROUPDB *pGroupDb);
/* Stores the modification times of "/etc/group" (in the name and id files) and
 * "/etc/group_desc" as the set's sync times. pGroupFile and pDescFile, when given, are the
 * open new files of a write-back (flushed first). 0; -1 with SLIB_E_PARAM (a file of the set
 * not open), SLIB_E_WRITE, the stat codes or the store's code. */
ZOLT_API ZOLT_NODISCARD int GroupDbConfSyncTimeSet(ZOLTGROUPDB *pGroupDb, FILE *pGroupFile, FILE *pDescFile);
/* 1 when the group with the upper-cased key exists (its stored spelling copied to szName
 * when given), else 0 with SLIB_E_NOGROUP. */
ZOLT_API int ZOLTGroupDBCheckExists(ZOLTGROUPDB *pGroupDb, const char *szKey, int cbKey, char *szName, int cbName);
/* Unpacks a stored group line into *ppGroup. 0; -1 with SLIB_E_FORMAT or SLIB_E_GROUPREC. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBUnpack(const char *szValue, ZOLTGROUP **ppGroup);
/* The line fields of a group record into *pFields: its name, "x", its gid and its members
 * (pointers into the record, valid while it lives). 0; -1 with SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupToUnixGroup(const ZOLTGROUP *pGroup, struct group *pFields);
/* The stored line of the fields ("name:passwd:gid:members", members canonical: existing
 * users in their stored spelling, without duplicates or "nobody") into the growable buffer
 * *ppBuf / *pcbBuf. The line's length + 1; -1 with SLIB_E_PARAM, SLIB_E_NOMEM or the code
 * of the member check. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBPackFromUnix(const struct group *pFields, char **ppBuf, unsigned *pcbBuf);
/* Writes a new group (szOldKey null) or replaces the group under the upper-cased old key.
 * 0; -1 with SLIB_E_PARAM, SLIB_E_GROUPREC, SLIB_E_NOGROUP, SLIB_E_GROUPSYS or a store code. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBSet(ZOLTGROUPDB *pGroupDb, const char *szOldKey, int cbOldKey,
                                           ZOLTGROUP *pGroup);
/* Removes a local group. 0; -1 with SLIB_E_NOGROUP, SLIB_E_GROUPSYS (gid up to 65535). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBDelete(ZOLTGROUPDB *pGroupDb, const char *szKey, int cbKey);
/* The next group of the walk over the name file into *ppGroup: kinds in iTypeMask; with
 * fAll 0, system groups other than "users" are passed over. 0; -1 with SLIB_E_DBEND at the
 * end, SLIB_E_NOGROUP on another failure. Start a walk with ZOLTBDbCursorSetType(FIRST). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupDBGetByCursor(ZOLTGROUPDB *pGroupDb, ZOLTGROUP **ppGroup, int iTypeMask,
                                                   int fAll);
/* A free gid of 65536..95536 after the last handed out, or -1 (SLIB_E_NOGID). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupGetFreeGid(ZOLTGROUPDB *pGroupDb);

/* ---- Public ---- */
/* The group named szName (any case). Shared lock of "/tmp/lock/lock_gr". 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupGet(const char *szName, ZOLTGROUP **ppGroup);
/* Creates (szOldName null), updates or renames a group, also in the share access lists,
 * under the user, group and share locks. 0 or -1 (SLIB_E_GROUPEXIST, SLIB_E_NOGROUP, ...). */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupSet(const char *szOldName, ZOLTGROUP *pGroup);
/* Appends the member names of the group (every local user for "users") to *ppList.
 * 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTGroupListMember(const char *szName, SLIBSzList **ppList);
/* Adds (iOp 1), renames (2) or removes (3) a member of the mail submission group "smmsp".
 * 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTSmmspGroupSet(const char *szOld, const char *szNew, int iOp);

ZOLT_END_DECLS

#endif
