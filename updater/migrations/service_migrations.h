// Migrations of network service settings that run before the flash is touched.
#pragma once

extern "C" {

// Keeps the FTP passive port range at no more than 128 ports by lowering "ftphighport"
// to "ftplowport" + 127. 0 when nothing was needed or the key was written, -1 when a
// port key could not be read or the new value could not be written.
int UpdateFTPPassivePortRange(void);

// Turns the rsync daemon's chroot off ("use chroot = no" after the "lock file =" line)
// and gives "/etc/rsyncd.conf" mode 0644. 0, or -1 when the file cannot be read or
// rewritten.
int UpdateRsyncdConf(void);

// Rewrites "/etc/rsyncd.secrets" so that every secret is in base64; lines without "|"
// are dropped. The file ends with mode 0640, owner 0:25. 0, or -1 when the file cannot
// be read or replaced (it is then unchanged).
int CheckAndUpdateRsyncdSecrets(void);

// Makes "admin" a member of the group "smmsp" in "/etc/group".
void CheckAndUpdateSmmspGroup(void);

// Replaces the Windows code page number stored under key in "/etc/zoltinfo.conf" by
// its three-letter language code ("enu" for any number not in the table or no value).
void UpdateCodepageKey(const char *key);

}  // extern "C"
