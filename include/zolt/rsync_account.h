/* Rsync daemon accounts: the accounts that may log in to the appliance's rsync daemon
 * ("root", "admin" stored as "root", and "rsync"), kept in the daemon's allowed users and
 * its secrets file, and the digest that goes into their secrets. */
#ifndef ZOLT_RSYNC_ACCOUNT_H
#define ZOLT_RSYNC_ACCOUNT_H

#include <zolt/types.h>

#define ZOLT_RSYNCD_CONF "/etc/rsyncd.conf"
#define ZOLT_RSYNCD_SECRETS "/etc/rsyncd.secrets"
#define ZOLT_RSYNCD_SCRIPT "/usr/zolt/etc/rc.d/S84rsyncd.sh"
/* Owner and mode of the secrets file after every write. */
#define ZOLT_RSYNCD_SECRETS_UID 0
#define ZOLT_RSYNCD_SECRETS_GID 25
#define ZOLT_RSYNCD_SECRETS_MODE 0640

/* The setting (in "/etc.defaults/zoltinfo.conf") that holds the salt of the secret digest,
 * the same on every device, and its value when the setting is absent. */
#define ZOLT_NETBKP_SALT_KEY "netbkp_crypt_salt"
#define ZOLT_NETBKP_SALT_DEFAULT "zolt"

/* Change types of ZOLTNetBackupSetServerPasswd and NetBackupSetAuthUser. */
#define RSYNC_ACCOUNT_ADD 1    /* needs the new name (and the secret) */
#define RSYNC_ACCOUNT_MODIFY 2 /* rename or new secret: needs both names (and the secret) */
#define RSYNC_ACCOUNT_DELETE 3 /* needs the old name */

ZOLT_BEGIN_DECLS

/* Writes into szOut (zeroed first, cbOut bytes) the 13-character traditional DES crypt of
 * szPassword with the salt setting. Returns 0, or -1: SLIB_E_PARAM for a null argument or a
 * negative size, SLIB_E_BUFSIZE when the digest and its NUL do not fit, SLIB_E_INVAL when
 * crypt fails. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetBkpCryptPass(const char *szPassword, char *szOut, int cbOut);

/* Copies into szOut (cbOut bytes) the secret of account szName: the text after the first ":"
 * of the first secrets line that begins with the name and ":" ("admin" reads "root"'s line).
 * Returns 0, or -1: SLIB_E_PARAM for a null argument or a negative size, SLIB_E_NOTFOUND
 * when there is no such line, SLIB_E_BUFSIZE when the secret does not fit, or the read's
 * code. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetBackupGetServerPasswd(const char *szName, char *szOut, int cbOut);

/* 1 when szName is "root", "admin" or "rsync" in any letter case, else 0 (also for null). */
ZOLT_API int NetBackupIsRsyncUser(const char *szName);

/* Brings the allowed users and the secrets in step with a change of an account: stops the
 * rsync daemon with its control script, updates the "auth users" line
 * (NetBackupSetAuthUser), makes sure the configuration names the secrets file, adds or
 * replaces (NetBackupSetRsyncdSecrets) or removes (NetBackupDelSecret) the secrets line, and
 * starts the daemon again after 2 seconds, also when a step failed. "admin" is taken as
 * "root" in both names. Returns 0, or -1 with the code of the failed step (SLIB_E_PARAM for
 * arguments that do not suit iType); steps done before a failure stay done. */
ZOLT_API ZOLT_NODISCARD int ZOLTNetBackupSetServerPasswd(const char *szOldName, const char *szNewName,
                                                          const char *szSecret, int iType);

/* Adds, renames or removes a name in the "auth users = " line of "/etc/rsyncd.conf"
 * (names compared without regard to case; a missing line is appended for an add or a
 * rename). Returns 0, or -1: SLIB_E_PARAM for names that do not suit iType or a new
 * name that is empty or holds ",", a blank or a line break; SLIB_E_BUFSIZE when the line
 * would not fit its 128-byte buffer (the file is then unchanged); else the code of the
 * failed line operation. */
ZOLT_API ZOLT_NODISCARD int NetBackupSetAuthUser(const char *szOldName, const char *szNewName, int iType);

/* Writes the secrets line "szNewName:szSecret": in place of the line of szOldName (or of
 * szNewName when szOldName is null), else appended; creates the file with mode 0640 when
 * missing. Afterwards the file has mode 0640 and owner 0:25, also when the write failed.
 * Returns 0, or -1: SLIB_E_PARAM for a null, empty or ":"-holding name or a line break in a
 * name or the secret; SLIB_E_BUFSIZE for a line of 3090 bytes or more; SLIB_E_STAT,
 * SLIB_E_OPEN, SLIB_E_WRITE or the line operation's code. */
ZOLT_API ZOLT_NODISCARD int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName,
                                                      const char *szSecret);

/* Removes the secrets line that begins with szName and ":" (none is not a failure).
 * Returns 0, or -1: SLIB_E_PARAM for a null or empty name, SLIB_E_STAT when the secrets file
 * cannot be reached, or the line operation's code. */
ZOLT_API ZOLT_NODISCARD int NetBackupDelSecret(const char *szName);

ZOLT_END_DECLS

#endif
