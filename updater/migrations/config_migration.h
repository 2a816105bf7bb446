// The configuration migration after the flash stage, and the migrations it calls.
// Each runs when its flag (migration_flags.h) is set; none takes an argument.
#pragma once

extern "C" {

// Runs the configuration migration steps in their fixed order; every step whose flag
// is set is tried whatever happened before. 0 when every fatal step succeeded, -1
// otherwise (the update then fails and the flash is rolled back).
int UPDTUpdateConfig(void);

// Account migrations: the FTP user and group, home directories in "/etc/passwd", the
// per-user settings file, the mail service users. 0 on success, non-zero on failure.
int AddFTPUserGroup(void);
int RewritePasswdUserHome(void);
int CreateZoltUserConf(void);
int CreateMailStovernUsers(void);
// Gives a local user (uid above 1024) that holds the system account name its copy under
// a free name "<name>1".."<name>127". 0 when there is no such user, -1 otherwise (the
// copy needs the user administration, not part of this build).
int CopyConflictUser(const char *name);

// Upgrades the databases after the flash stage (photo tables, media server database,
// dumps under "<volume>/.@pgsql_upgrade", full media re-index) as the flags ask.
// Always 0: the commands' own output is their only report.
int UpdatePgsqlDatabases(void);

// Each share's "ftp write only" line in "/usr/zolt/etc/smb.conf" becomes three "ftp
// disable" lines (value yes) or goes (other values). 0 when the file was rewritten, -1
// when it or its temporary file cannot be opened (nothing changed).
int ConvertFTPWriteOnlyFlag(void);

// Switches "bond0" from balance-alb to active-backup. 0 when there was nothing to do or
// the bond was switched, -1 when switching failed.
int RemoveALB(void);

// Moves the addresses blocked for FTP in "/etc/hosts.deny" into the auto-block list.
// 0 or -1.
int AutoBlockConvertFTPBlockIP(void);

}  // extern "C"
