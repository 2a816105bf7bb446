/* The user database: users of "/etc/passwd", "/etc/shadow", "/etc/zoltuser.conf" and the SMB
 * password file, with domain users, kept in a set of five keyed cache files under
 * "/tmp/.db.user" and written back to the text files after a change. Names are compared
 * without regard to case (the key is the UTF-8 upper-cased name); the files keep the
 * owner's spelling. */
#ifndef ZOLT_USER_H
#define ZOLT_USER_H

#include <zolt/types.h>
#include <zolt/bdb.h>
#include <zolt/sz_list.h>

#define ZOLT_PASSWD_FILE "/etc/passwd"
#define ZOLT_SHADOW_FILE "/etc/shadow"
#define ZOLT_USER_CONF "/etc/zoltuser.conf"
#define ZOLT_SMBPASSWD_FILE "/usr/zolt/etc/private/smbpasswd"
#define ZOLT_DOMAIN_USER_FILE "/usr/zolt/etc/private/domain_user"
#define ZOLT_USER_DB_PREFIX "/tmp/.db.user"
#define ZOLT_USER_DB_TMP_PREFIX "/tmp/.db.user.tmp"
#define ZOLT_HOMES_DIR "/var/services/homes"

/* Kinds of users (iType) and enumeration mask bits */
#define ZOLT_USER_LOCAL 1
#define ZOLT_USER_DOMAIN 2
#define ZOLT_USER_DOMAIN_USED 4

/* Id ranges */
#define ZOLT_UID_FIRST_FREE 1024
#define ZOLT_UID_LAST_FREE 3072
#define ZOLT_DEFAULT_GID 100
#define ZOLT_USER_NAME_MAX_CHARS 64

/* One user: a fixed header followed by the text of its six strings in one allocation
 * (released with free()). */
typedef struct _tag_ZOLTUSER {
    char *szName;           /* as spelled by its owner */
    char *szPasswd;         /* read: encrypted password; set: plain, or the stored value to keep it */
    int32_t uid;            /* -1 on set: a free one (new) or the stored one (update) */
    int32_t gid;            /* -1 on set: 100 */
    char *szDesc;           /* plain text; colons are encoded in the files */
    char *szHome;           /* empty on set: "/var/services/homes/<name>" */
    char *szShell;          /* empty on set: "/bin/csh" */
    int32_t iExpire;        /* expiry day, -1 when none */
    int32_t iCannotChangePasswd;
    char *szMail;           /* null when none */
    int32_t iType;          /* ZOLT_USER_LOCAL or ZOLT_USER_DOMAIN (a backslash in the name) */
    int32_t iPrivilege;     /* 31 for admin, 3 for domain users, 0 without a line */
    uint32_t cbAlloc;       /* size of the allocation */
} ZOLTUSER;

/* The five cache files of the user set. */
typedef struct _tag_ZOLTUSERDB {
    ZOLTBDB *pPWDName;    /* ".name.0942": upper name -> passwd line */
    ZOLTBDB *pPWDUID;     /* ".uid.0942" (duplicates): "%06d" uid -> upper name; "#CURRENT_UID" */
    ZOLTBDB *pPWDSMB;     /* ".smb.0942": upper name -> SMB password line */
    ZOLTBDB *pPWDZoltser; /* ".misc.0942": upper name -> "/etc/zoltuser.conf" line */
    ZOLTBDB *pPWDShadow;  /* ".shadow.0942": upper name -> shadow line */
} ZOLTUSERDB;

/* One node of ZOLTLocalUserInfoEnum's list. */
typedef struct _tag_ZOLTLOCALUSERINFO {
    int32_t uid;
    int32_t gid;
    char *szName;
    struct _tag_ZOLTLOCALUSERINFO *pNext;
} ZOLTLOCALUSERINFO;

struct _tag_ZOLTGROUPDB;

ZOLT_BEGIN_DECLS

/* Builds a user record into *ppUser (null, or an earlier record that is grown as needed).
 * Null strings become empty; iType follows the name; iExpire, iCannotChangePasswd and
 * iPrivilege start at -1, 0 and 0. 0; -1 with SLIB_E_PARAM (no slot, empty name, a string
 * pointing into the record itself) or the grow failure. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserAlloc(ZOLTUSER **ppUser, const char *szName, const char *szPasswd,
                                          int iUid, int iGid, const char *szDesc, const char *szHome,
                                          const char *szShell, const char *szMail);

/* 1 when szName is a valid user name (1 to 64 UTF-8 characters of a-z, A-Z, 0-9, ".", "-",
 * "_", space or bytes of 0x80 and above; not starting with a space or "-", not ending with a
 * space), else 0. */
ZOLT_API int ZOLTUserIsValidName(const char *szName);

/* 1 when the appliance has the guest account (uid 1025): unless "guestsupport" of
 * "/etc.defaults/zoltinfo.conf" reads "no" (0). Read on the first call only; never fails. */
ZOLT_API int ZOLTIsGuestSupported(void);

/* ---- Record level: the caller holds an open set and the lock "/tmp/lock/lock_pw". ---- */

/* Opens the live user set, checking it against the text files (a set that had to be
 * built is not checked again). The set, or null with the code of the open. Close with
 * ZOLTUserDBClose. */
ZOLT_API ZOLT_NODISCARD ZOLTUSERDB *ZOLTUserDBOpen(void);
/* Closes the five files and frees the set; null is ignored. */
ZOLT_API void ZOLTUserDBClose(ZOLTUSERDB *pUserDb);
/* Opens the set under szPrefix into *ppUserDb, building it from the text files when a file
 * had to be created. 1 built, 0 opened, -1 failed (codes of the cache set life cycle). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBOpenFile(ZOLTUSERDB **ppUserDb, const char *szPrefix);
/* Checks the set in *ppUserDb against its sources; rebuilds or reopens it as needed.
 * 1 rebuilt or reopened, 0 current, -1 failed. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBCheckAndRebuild(ZOLTUSERDB **ppUserDb);
/* Builds a new set from the text files and swaps it in. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBRebuild(void);
/* Fills a freshly created set from the text files. 0; -1 with SLIB_E_OPEN or SLIB_E_FORMAT
 * (a line the cache could not hold: nothing is built, so no write-back can drop it). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBBuild(ZOLTUSERDB *pUserDb);
/* Writes the set back to the four text files (ascending uid order), replacing them only
 * when all four were written and synced, then stores their modification times. 0 or -1
 * (SLIB_E_OPEN, SLIB_E_WRITE, SLIB_E_RENAME). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBDump(ZOLTUSERDB *pUserDb);
/* Stores the modification times of the four text files as the sync times. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int UserDbConfSyncTimeSet(ZOLTUSERDB *pUserDb);
/* 1 when the user with the upper-cased key (cbKey bytes, no NUL) exists, else 0
 * (SLIB_E_NOUSER). With szName, its stored spelling is copied there (SLIB_E_BUFSIZE and 0
 * when it does not fit cbName). */
ZOLT_API int ZOLTUserDBCheckExists(ZOLTUSERDB *pUserDb, const char *szKey, int cbKey, char *szName, int cbName);
/* Builds *ppUser (see ZOLTUserAlloc) from the cache for the upper-cased key. 0; -1 with
 * SLIB_E_NOUSER, SLIB_E_USERREC, SLIB_E_FORMAT. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBGet(ZOLTUSERDB *pUserDb, const char *szKey, ZOLTUSER **ppUser);
/* Writes the five records of a new user (szOldKey null) or replaces those of the user
 * under the upper-cased szOldKey (update or rename). The name must be valid, a name new
 * to the set (a new user, a rename to another key) must be in Unicode normal form C, and
 * the description, home, shell and mail must fit their fields (SLIB_E_USERREC). 0; -1 with
 * SLIB_E_PARAM, SLIB_E_USERREC, SLIB_E_USEREXIST, SLIB_E_NOUSER, SLIB_E_FORMAT or a store code. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBSet(ZOLTUSERDB *pUserDb, const char *szOldKey, int cbOldKey,
                                          ZOLTUSER *pUser);
/* Removes the five records of the user with the upper-cased key. 0; -1 with SLIB_E_NOUSER,
 * SLIB_E_USERSYS (uid up to 1024, or 1025 while guest support is on) or a delete code. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBDelete(ZOLTUSERDB *pUserDb, const char *szKey);
/* Formats the passwd line of pUser into szBuf (cbBuf bytes). Its length + 1, or -1 with
 * SLIB_E_PARAM or SLIB_E_BUFSIZE. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserDBPack(const ZOLTUSER *pUser, char *szBuf, int cbBuf);
/* A free uid of 1024..3072 after the last one handed out, or -1 (SLIB_E_NOUID when all are
 * taken, SLIB_E_DBGET). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGetFreeUid(ZOLTUSERDB *pUserDb);

/* ---- Public operations: each takes "/tmp/lock/lock_pw" itself (SLIB_E_LOCK, SLIB_E_UNLOCK)
 * and opens the set (SLIB_E_OPEN). ---- */

/* The user named szName (any letter case) into *ppUser. 0 or -1 (SLIB_E_NOUSER, ...). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGet(const char *szName, ZOLTUSER **ppUser);
/* The (first) user with iUid into *ppUser. 0 or -1 (SLIB_E_NOUSER, ...). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGetByUid(int iUid, ZOLTUSER **ppUser);
/* The LM and NT hash texts of szName; both buffers must be exactly 33 bytes (SLIB_E_PARAM).
 * 0 or -1 (SLIB_E_NOUSER, SLIB_E_FORMAT). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT, int cbNT);
/* Stores new password hashes for nUsers users (the texts as given; entries with a missing part
 * or an unknown user are skipped) and writes the files back when one changed. Texts that
 * cannot stand in a field are refused (SLIB_E_USERREC). 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserSetPasswd(ZOLTUSER **ppUsers, const char **pszEncrypted, const char **pszLM,
                                              const char **pszNT, int nUsers);
/* Appends the names of the users of the kinds in iMask (ZOLT_USER_LOCAL, ZOLT_USER_DOMAIN,
 * ZOLT_USER_DOMAIN_USED) to *ppList (grown as needed); system accounts are left out.
 * The number added, or -1 (SLIB_E_PARAM, SLIB_E_ENUM). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserEnum(SLIBSzList **ppList, int iMask);
/* Appends to *ppList (grown as needed) the domain users named in the read-write lists of the
 * shares, directly or through a domain group (a list naming "\domain users" brings in every
 * domain user), each once. The caller holds the share lock. The number appended, or -1
 * (SLIB_E_PARAM, SLIB_E_OPEN, the walk's or a push's code). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserPushDUserUsed(SLIBSzList **ppList);
/* The number ZOLTUserEnum would add for iMask (bit 1 or 2 needed, SLIB_E_PARAM), or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserTotalNum(int iMask);
/* The local users as a list of nodes (free with ZOLTLocalUserInfoFree). Their number, or -1
 * with *ppHead null. */
ZOLT_API ZOLT_NODISCARD int ZOLTLocalUserInfoEnum(ZOLTLOCALUSERINFO **ppHead);
/* Releases the list and clears *ppHead. */
ZOLT_API void ZOLTLocalUserInfoFree(ZOLTLOCALUSERINFO **ppHead);
/* The canonical comma-separated list of the null-terminated names: existing users in their
 * stored spelling, without duplicates or "nobody", in input order, into the growable buffer
 * *ppBuf / *pcbBuf. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGetValidUserList(const char **ppNames, char **ppBuf, unsigned *pcbBuf);
/* The same for a comma-separated list; "@group" entries are looked up in pGroupDb (without
 * one they fail with SLIB_E_FORMAT). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserGetValidUserList2(const char *szNames, char **ppBuf, unsigned *pcbBuf,
                                                      struct _tag_ZOLTGROUPDB *pGroupDb, ZOLTUSERDB *pUserDb);
/* The SMB server's domain (realm for "ads" security, else the workgroup) into szDomain,
 * whether it is in a domain, and (when asked) whether SMB is enabled. 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTWinsQuery1(char *szDomain, int cbDomain, int *pfInDomain, int *pfSmbEnabled);

/* Sends iSignal to the event daemon: the process whose id is in ZOLT_SCEMD_PID_FILE, when it
 * is a process (not a thread) whose command name is ZOLT_SCEMD_COMMAND; the pid file is
 * read without blocking. 0, also when nothing was sent (no such file, process or daemon);
 * -1 with SLIB_E_SYSCALL when the signal could not be sent. */
ZOLT_API int ZOLTNotifyScemd(int iSignal);

#define ZOLT_SCEMD_PID_FILE "/var/run/scemd.pid"
#define ZOLT_SCEMD_COMMAND "scemd"

/* The signal the event daemon gets after account changes. */
#define ZOLT_SCEMD_ACCOUNT_SIGNAL 47

ZOLT_END_DECLS

#endif
