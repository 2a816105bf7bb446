/* User administration: creating, updating and renaming users with every side effect. A
 * renamed user is renamed in the share access lists and group member lists, its home folder
 * and its place in the FTP chroot list follow, the guest account's password decides whether
 * the AFP server offers guest login, the rsync daemon accounts keep their secrets, and the
 * download scheduler and the event daemon are told. */
#ifndef ZOLT_USER_ADMIN_H
#define ZOLT_USER_ADMIN_H

#include <zolt/types.h>
#include <zolt/sz_hash.h>
#include <zolt/user.h>

#define ZOLT_AFPD_CONF "/usr/zolt/etc/afpd.conf"
#define ZOLT_AFPD_CONF_TMP "/usr/zolt/etc/afpd.conf.tmp"
/* Signal the download scheduler gets after users changed, on devices with the service. */
#define ZOLT_SCHEDULER_USER_SIGNAL 10

ZOLT_BEGIN_DECLS

/* ZOLTUserSetList of one pair: creates the user of pUser (szOldName null) or updates or
 * renames the user szOldName to it. 0 or -1 (SLIB_E_PARAM without a record). */
ZOLT_API ZOLT_NODISCARD int ZOLTUserSet(const char *szOldName, ZOLTUSER *pUser);

/* Writes nUsers users under one hold of the user, group and share locks (exclusive, 5 s) and
 * one write-back of the account files: ppUsers[i] is created when pszOldNames[i] is null,
 * else the user pszOldNames[i] is updated or renamed to it (its home becomes
 * "/var/services/homes/<name>"). A user that cannot be written is skipped (logged); the
 * others go on. For the users written: renames reach share lists and group member lists,
 * the AFP guest setting and the rsync daemon accounts follow, home folders are created or
 * moved when "userHomeEnable" is "yes", the FTP chroot list follows renames; the download
 * scheduler gets signal 10 on devices with the service and the event daemon signal 47 after
 * every call with at least one pair. A new user's record gets the uid and gid it was given.
 * 0 (also for nUsers 0); -1 with SLIB_E_PARAM (missing array, negative count), SLIB_E_NOMEM,
 * SLIB_E_LOCK, SLIB_E_OPEN, SLIB_E_UNLOCK, the code of the last user that could not be
 * written when none was, the write-back's code, or the FTP chroot list's code. Failures of
 * the other side effects are logged only. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserSetList(const char **pszOldNames, ZOLTUSER **ppUsers, int nUsers);

/* Record level (the caller holds the three locks and the open user set). */

/* Writes the new user pUser into the set: the name must be valid, not "." or "..", and not
 * taken (SLIB_E_USEREXIST); gid -1 becomes 100 and uid -1 a free uid (both stored back into
 * pUser; the free uid becomes the set's last handed out). 0; -1 with SLIB_E_USERREC,
 * SLIB_E_USEREXIST, SLIB_E_NOUID, SLIB_E_DBDEL, SLIB_E_DBPUT or the codes of ZOLTUserDBSet. */
ZOLT_API ZOLT_NODISCARD int UserSetNew(ZOLTUSERDB *pUserDb, ZOLTUSER *pUser);
/* Updates or renames the user szOldName to pUser and records the rename in *ppRenameMap
 * (upper-cased old name -> new name; the map may move). A rename needs a free new name
 * (SLIB_E_USEREXIST), an update or change of letter case an existing one (SLIB_E_NOUSER);
 * an old name already in the map fails (SLIB_E_PARAM). gid -1 becomes 100, uid -1 the stored
 * uid (stored back into pUser). 0; -1 with those codes, SLIB_E_USERREC or ZOLTUserDBSet's. */
ZOLT_API ZOLT_NODISCARD int UserSetUpdate(ZOLTUSERDB *pUserDb, const char *szOldName, ZOLTUSER *pUser,
                                          SLIBSzHash **ppRenameMap);

/* Renames the users of the map (upper-cased old name -> new name) in the deny, read-write
 * and read-only lists of every share and writes the configuration back when a share was
 * visited. The caller holds the share lock exclusively. 0; -1 with SLIB_E_PARAM, SLIB_E_OPEN
 * or the store and write-back codes. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserModifySmbConf(SLIBSzHash *pRenameMap);
/* Renames the users of the map in the member lists of the groups ("users" and the groups of
 * gid 65536 and above) and writes the groups back when one changed. The caller holds the
 * user and group locks exclusively. 0; -1 with SLIB_E_PARAM, SLIB_E_OPEN or the store and
 * write-back codes. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserModifyGroup(SLIBSzHash *pRenameMap);
/* Replaces in the comma-separated szList every entry whose upper-cased form is a key of the
 * map by its new name; "@group" entries never match. 1 with a new text in *pszOut (malloc'd,
 * empty entries dropped, its size in *pcbOut); 0 when nothing was replaced, with *pszOut =
 * szList itself and *pcbOut its length + 1; -1 with SLIB_E_PARAM, SLIB_E_FORMAT or the
 * upper-casing's code. */
ZOLT_API ZOLT_NODISCARD int ZOLTUserModifyListConfig(const char *szList, char **pszOut, int *pcbOut,
                                                     SLIBSzHash *pRenameMap);

/* Offers guest login over AFP ("uams_guest.so" in "/usr/zolt/etc/afpd.conf") exactly when
 * the guest account has no password (fGuestHasPassword 0), through a copy that replaces the
 * file; a file without a "-uamlist" line is left alone. 0; -1 with SLIB_E_NOFILE (no file),
 * SLIB_E_EXEC (the copy), or the codes of the line replacement. */
ZOLT_API ZOLT_NODISCARD int SDKISetGuestAfpd(int fGuestHasPassword);
/* Keeps the rsync daemon accounts ("root", "admin", "rsync") and the mail submission group
 * in step with a user written from szOldName (null: new) to szNewName with szPassword (the
 * plain password, or the stored MD5-crypt value when it did not change). The secret is made
 * from the password in memory only: neither reaches a log, a command line or a temporary
 * file of its own. 0; -1 with SLIB_E_PARAM (no new name or password), or the codes of the
 * group and rsync operations. */
ZOLT_API ZOLT_NODISCARD int NetBackupAuthUserSet(const char *szOldName, const char *szNewName, const char *szPassword);

ZOLT_END_DECLS

#endif
