/* Backup set configuration: network and local backup sets, each a section of a section
 * file, read into records and written one set at a time. */
#ifndef ZOLT_BACKUP_CONF_H
#define ZOLT_BACKUP_CONF_H

#include <zolt/types.h>
#include <zolt/sz_hash.h>

#define ZOLT_NETBKP_CONF "/etc/zoltnetbkp.conf"
#define ZOLT_LOCALBKP_CONF "/etc/zoltlocalbkp.conf"

#define BACKUP_TYPE_NETBKP 0
#define BACKUP_TYPE_LOCALBKP 1

/* Longest set name taken from a section header. */
#define ZOLT_BKPSET_NAME_MAX 194

/* A network backup set. Read records own every string (never null, "" for an absent key). */
typedef struct _tag_ZOLTNETBKP {
    int32_t iLastBkpStatus; /* "last_bkp_status", -1 when absent */
    int32_t iSSH;           /* "ssh" */
    int32_t iBlockBkp;      /* "blockbkp" */
    int32_t iIncrBkp;       /* "incrbkp" */
    int32_t iServerType;    /* "server_type", 1 when absent */
    char *szName;           /* the section name */
    char *szBkpServer;      /* "bkp_server" */
    char *szBkpIP;          /* "bkp_ip" */
    char *szAuthUser;       /* "bkp_auth_user" */
    char *szServerPass;     /* "server_pass" */
    char *szLastBkpTime;    /* "last_bkp_time" */
    char *szBkpModule;      /* "bkp_module" */
    char *szServerPass2;    /* "server_pass2" */
    char *szBkpShares;      /* "bkp_shares" */
    char *szBkpApps;        /* "bkp_apps" */
} ZOLTNETBKP, *PZOLTNETBKP;

/* Destination types of a local backup set ("dest_type" in the file). */
#define BKP_DEST_INTERNAL 0 /* "internal" */
#define BKP_DEST_USB 1      /* "usb" */
#define BKP_DEST_ESATA 2    /* "esata" */
#define BKP_DEST_USBBKP 3   /* "usbbkp" */
#define BKP_DEST_ESATABKP 4 /* "esatabkp" */

/* A local backup set. Read records own every string (never null, "" for an absent key). */
typedef struct _tag_ZOLTLOCALBKP {
    int32_t iDestType;      /* "dest_type" as BKP_DEST_*, -1 when absent or unknown */
    int32_t iIncrBkp;       /* "incrbkp" */
    char *szName;           /* the section name */
    char *szDestId;         /* "dest_id" */
    char *szDestShare;      /* "dest_share" */
    char *szBkpShares;      /* "bkp_shares" */
    char *szBkpApps;        /* "bkp_apps" */
    char *szLastBkpTime;    /* "last_bkp_time" */
    char *szLastBkpResult;  /* "last_bkp_result" */
} ZOLTLOCALBKP, *PZOLTLOCALBKP;

ZOLT_BEGIN_DECLS

/* Reads every set of kind iType (BACKUP_TYPE_NETBKP, any other value the local sets) into
 * *pppList: an array of PZOLTNETBKP or PZOLTLOCALBKP in file order, owned by the caller and
 * released with ZOLTBackupConfFreeAll. Returns the number of sets; 0 with *pppList null when
 * the file is missing or has no set; -1 with *pppList null on failure (SLIB_E_PARAM for a
 * null pppList, SLIB_E_NOMEM, SLIB_E_OPEN, SLIB_E_READ). Integer keys are read with atoi; a
 * set whose name is empty or longer than ZOLT_BKPSET_NAME_MAX is logged and left out. */
ZOLT_API ZOLT_NODISCARD int ZOLTBackupConfGetAll(void ***pppList, int iType);

/* Number of section header lines of szFile; 0 when it does not exist; -1 with SLIB_E_PARAM
 * for a null name or SLIB_E_OPEN / SLIB_E_READ when it cannot be read. */
ZOLT_API ZOLT_NODISCARD int ZOLTBackupConfSectionCount(const char *szFile);

/* Builds a record from a set name and the hash of its keys; absent keys take their
 * defaults. The record and its strings are malloc'd; release it with
 * ZOLTBackupConfFreeAll (a list of one) . Null with SLIB_E_PARAM for a null or empty name or
 * a null hash, SLIB_E_NOMEM when memory runs out. */
ZOLT_API ZOLT_NODISCARD PZOLTNETBKP ZOLTNetBkpConfAlloc(const char *szName, const SLIBSzHash *pHash);
/* The same for a local backup set. */
ZOLT_API ZOLT_NODISCARD PZOLTLOCALBKP ZOLTLocalBkpConfAlloc(const char *szName, const SLIBSzHash *pHash);

/* Writes one set: as new when szOldName is null, "" or names no section, else in place of
 * the section szOldName, under the record's szName, keeping the old section's keys that the
 * record does not carry. Every value is written as key="value"; null strings as "". The file
 * is created when missing (the network file, which holds server passwords, with mode 0600).
 * Returns 0, or -1 with the file unchanged: SLIB_E_PARAM for a null record, a name that is
 * empty or holds "]" or a line break, a value holding a line break, or a new set whose name
 * exists already; else SLIB_E_STAT, SLIB_E_OPEN, SLIB_E_NOMEM or the section writer's code. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetBkpConfSetOne(const char *szOldName, const ZOLTNETBKP *pRecord);
/* The same for a local backup set ("/etc/zoltlocalbkp.conf"). */
ZOLT_API ZOLT_NODISCARD int ZOLTLocalBkpConfSetOne(const char *szOldName, const ZOLTLOCALBKP *pRecord);

/* Frees nList records of kind iType (BACKUP_TYPE_NETBKP or BACKUP_TYPE_LOCALBKP) and the
 * array ppList. A null ppList or an nList below 1 does nothing; another type is logged and frees
 * nothing. */
ZOLT_API void ZOLTBackupConfFreeAll(void **ppList, int nList, int iType);

ZOLT_END_DECLS

#endif
