/* Error state, error codes, and the small process and file functions at the bottom of the library. */
#ifndef ZOLT_ERROR_H
#define ZOLT_ERROR_H

#include <zolt/types.h>

#define SLIB_E_BUFSIZE     0x0100
#define SLIB_E_NOMEM       0x0200
#define SLIB_E_ACCESS      0x0300
#define SLIB_E_LOCK        0x0400
#define SLIB_E_UNLOCK      0x0500
#define SLIB_E_NOENT       0x0600
#define SLIB_E_NOFILE      0x0700
#define SLIB_E_OPEN        0x0900
#define SLIB_E_READ        0x0A00
#define SLIB_E_WRITE       0x0B00
#define SLIB_E_MKDIR       0x0C00
#define SLIB_E_PARAM       0x0D00
#define SLIB_E_IPADDR      0x1000
#define SLIB_E_SHARENAME   0x1200
#define SLIB_E_SHAREEXIST  0x1300
#define SLIB_E_NOSHARE     0x1400
#define SLIB_E_GROUPREC    0x1600
#define SLIB_E_GROUPEXIST  0x1700
#define SLIB_E_NOGROUP     0x1800
#define SLIB_E_NOGID       0x1900
#define SLIB_E_USERREC     0x1A00
#define SLIB_E_USEREXIST   0x1C00
#define SLIB_E_NOUSER      0x1D00
#define SLIB_E_NOUID       0x1F00
#define SLIB_E_NOTFOUND    0x2000
#define SLIB_E_SECTYPE     0x2200
#define SLIB_E_STAT        0x2700
#define SLIB_E_RENAME      0x2800
#define SLIB_E_NOSPACE     0x2900
#define SLIB_E_EXEC        0x2A00
#define SLIB_E_REMOVE      0x3900
#define SLIB_E_MMAP        0x3D00
#define SLIB_E_FORMAT      0x4000
#define SLIB_E_IO          0x6C00
#define SLIB_E_SYSCALL     0x8000
#define SLIB_E_TIME        0x8100
#define SLIB_E_ROFS        0x8400
#define SLIB_E_ENUM        0x9800
#define SLIB_E_PATH        0x9900
#define SLIB_E_INTR        0xAA00
#define SLIB_E_INVAL       0xB100
#define SLIB_E_DBGET       0xB200
#define SLIB_E_DBPUT       0xB300
#define SLIB_E_DBDEL       0xB400
#define SLIB_E_DBEND       0xB500
#define SLIB_E_SHARETYPE   0xB600
#define SLIB_E_GROUPSYS    0xB700
#define SLIB_E_USERSYS     0xB800
#define SLIB_E_BONDDUP     0xBB00
#define SLIB_E_BONDNOENT   0xBC00
#define SLIB_E_BONDFULL    0xBD00
#define SLIB_E_RAIDPATH    0xBE00

/* Number of return addresses captured with each error. */
#define SLIB_ERROR_MAX_FRAMES 64

ZOLT_BEGIN_DECLS

/* Error state */
ZOLT_API void SLIBErrorSetAt(int code, const char *file, int line);
ZOLT_API void SLIBErrorSet(int code);
ZOLT_API int SLIBErrorGet(void);
ZOLT_API const char *SLIBErrorFileGet(void);
ZOLT_API int SLIBErrorLineGet(void);
ZOLT_API void SLIBErrorStackPrint(void);
ZOLT_API void SLIBErrorStackDump(void);
/* Captured frames of the last set (count, and the symbol strings; null when none). */
ZOLT_API int SLIBErrorFrameCountGet(void);
ZOLT_API char **SLIBErrorFrameSymbolsGet(void);

/* Processes and files */
ZOLT_API int SLIBProcExec(const char *path, const char *arg1, const char *arg2,
                          const char *arg3, const char *arg4);
ZOLT_API int SLIBProcPidFileRead(const char *path);
ZOLT_API int SLIBErrorLogSet(const char *path, const char *text);
ZOLT_API int SLIBFileTruncate(const char *path);

ZOLT_END_DECLS

#endif
