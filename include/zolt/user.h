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

ZOLT_BEGIN_DECLS

/* Builds a user record into *ppUser (null, or an earlier record that is grown as needed).
 * Null strings become empty; iType follows the name; iExpire, iCannotChangePasswd and
 * iPrivilege start at -1, 0 and 0. 0; -1 with SLIB_E_PARAM (no slot, empty name, a string
 * pointing into the record itself) or the grow failure. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserAlloc(ZOLTUSER **ppUser, const char *szName, const char *szPasswd,
                                          int uid, int gid, const char *szDesc, const char *szHome,
                                          const char *szShell, const char *szMail);

/* 1 when name is a valid user name (1 to 64 UTF-8 characters of a-z, A-Z, 0-9, ".", "-",
 * "_", space or bytes of 0x80 and above; not starting with a space or "-", not ending with a
 * space), else 0. */
ZOLT_API int ZOLTUserIsValidName(const char *name);

ZOLT_END_DECLS

#endif
