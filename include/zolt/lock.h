/* The appliance's advisory lock files under "/tmp/lock/", shared with its other programs.
 * A request is the OR of entry bits and, in the low four bits, the flock operation
 * (SLIB_LOCK_SH or SLIB_LOCK_EX, both non-blocking). */
#ifndef ZOLT_LOCK_H
#define ZOLT_LOCK_H

#include <zolt/types.h>

#define SLIB_LOCK_DIR "/tmp/lock/"

#define SLIB_LOCK_SH 5 /* LOCK_SH | LOCK_NB */
#define SLIB_LOCK_EX 6 /* LOCK_EX | LOCK_NB */

#define SLIB_LOCK_ZOLTINFO 0x800
#define SLIB_LOCK_PW 0x10
#define SLIB_LOCK_GR 0x20
#define SLIB_LOCK_RC 0x80
#define SLIB_LOCK_HOST 0x100
#define SLIB_LOCK_SMB 0x40
#define SLIB_LOCK_EXPORTS 0x200
#define SLIB_LOCK_NW 0x400
#define SLIB_LOCK_APPLE 0x1000
#define SLIB_LOCK_SNMP 0x2000
#define SLIB_LOCK_WIN 0x4000
#define SLIB_LOCK_TAPEBKP 0x8000
#define SLIB_LOCK_CONNECT 0x10000
#define SLIB_LOCK_USBIDMAP 0x20000
#define SLIB_LOCK_DUSERUID 0x40000
#define SLIB_LOCK_DUSERGID 0x80000
#define SLIB_LOCK_FSTAB 0x100000
#define SLIB_LOCK_HOTSWAP 0x200000

ZOLT_BEGIN_DECLS

/* Takes every lock named in iRequest (entry bits and SLIB_LOCK_SH or SLIB_LOCK_EX), in table
 * order, retrying every 50 ms for up to iTimeout seconds (0: one attempt; negative: none).
 * Holds already taken by this process are counted, not taken again. All or nothing: on
 * failure the process holds exactly what it held before. Lock files are opened close-on-
 * exec, without following links and only when they are regular files. 0, or -1 with
 * SLIB_E_LOCK (not obtained in time, or a shared hold asked to become exclusive),
 * SLIB_E_PARAM (unknown bits or operation), or a code of SLIBFileLockCheckDir. */
ZOLT_API ZOLT_NODISCARD int ErrSLIBFileLock(int iRequest, int iTimeout);
/* Releases one hold of each lock named in iBits; the last hold unlocks and closes the
 * file. Bits not held are ignored. 0, or -1 with SLIB_E_UNLOCK. */
ZOLT_API ZOLT_NODISCARD int SLIBFileUnlock(int iBits);
/* Makes sure the lock directory exists (created 0755) and is safe to use: a directory,
 * not a link, owned by root or the caller, writable by nobody else; then creates every
 * missing lock file. 0, or -1 with SLIB_E_MKDIR (cannot create, not a directory),
 * SLIB_E_ACCESS (others control it), SLIB_E_OPEN (a lock path that is a link or not a
 * regular file, or cannot be created). */
ZOLT_API ZOLT_NODISCARD int SLIBFileLockCheckDir(void);
/* Closes every lock file without unlocking it and forgets every hold (for a forked child
 * before it runs another program). 0, or -1 when a close failed; records no code. */
ZOLT_API ZOLT_NODISCARD int SLIBFileLockCloseAll(void);

ZOLT_END_DECLS

#endif
