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

ZOLT_API int ErrSLIBFileLock(int request, int timeoutSeconds);
ZOLT_API int SLIBFileUnlock(int bits);
ZOLT_API int SLIBFileLockCheckDir(void);
ZOLT_API int SLIBFileLockCloseAll(void);

ZOLT_END_DECLS

#endif
