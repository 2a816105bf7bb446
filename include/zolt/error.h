/* Error state, error codes, and the small process and file functions at the bottom of the library. */
#ifndef ZOLT_ERROR_H
#define ZOLT_ERROR_H

#include <zolt/types.h>

#define SLIB_E_BUFSIZE     0x0100 /* the result does not fit the caller's buffer */
#define SLIB_E_NOMEM       0x0200 /* memory allocation failed (also ENOMEM from a system call) */
#define SLIB_E_ACCESS      0x0300 /* permission denied (also: a lock directory that others control) */
#define SLIB_E_LOCK        0x0400 /* a lock was not obtained within the time allowed, or a shared hold asked to become exclusive */
#define SLIB_E_UNLOCK      0x0500 /* unlocking or closing a lock file failed */
#define SLIB_E_NOENT       0x0600 /* the file or device does not exist */
#define SLIB_E_NOFILE      0x0700 /* a file that must exist is missing */
#define SLIB_E_OPEN        0x0900 /* opening or creating a file failed, or it is not a regular file */
#define SLIB_E_READ        0x0A00 /* reading a file failed before its end */
#define SLIB_E_WRITE       0x0B00 /* writing, flushing, syncing or copying owner or mode to a file failed */
#define SLIB_E_MKDIR       0x0C00 /* the lock directory could not be created, or something else stands in its place */
#define SLIB_E_PARAM       0x0D00 /* bad parameters: a null pointer, a size out of range, or text a file cannot hold */
#define SLIB_E_IPADDR      0x1000 /* the text is not a dotted IPv4 address */
#define SLIB_E_SHARENAME   0x1200 /* invalid share name */
#define SLIB_E_SHAREEXIST  0x1300 /* a share of that name already exists */
#define SLIB_E_NOSHARE     0x1400 /* share not found */
#define SLIB_E_GROUPREC    0x1600 /* a group record has no name */
#define SLIB_E_GROUPEXIST  0x1700 /* a group of that name already exists */
#define SLIB_E_NOGROUP     0x1800 /* group not found */
#define SLIB_E_NOGID       0x1900 /* no free group id */
#define SLIB_E_USERREC     0x1A00 /* a user record has no name */
#define SLIB_E_USEREXIST   0x1C00 /* a user of that name already exists */
#define SLIB_E_NOUSER      0x1D00 /* user not found */
#define SLIB_E_NOUID       0x1F00 /* no free user id */
#define SLIB_E_NOTFOUND    0x2000 /* the key, line, section, locale or record looked for is not there (an ordinary outcome) */
#define SLIB_E_SECTYPE     0x2200 /* a configuration section has an unexpected type */
#define SLIB_E_STAT        0x2700 /* stat of a file failed */
#define SLIB_E_RENAME      0x2800 /* renaming a temporary file over its target failed */
#define SLIB_E_NOSPACE     0x2900 /* no space left on the device */
#define SLIB_E_EXEC        0x2A00 /* an external program could not be started or waited for, or ended by a signal */
#define SLIB_E_REMOVE      0x3900 /* removing a file failed */
#define SLIB_E_MMAP        0x3D00 /* mapping a file into memory failed */
#define SLIB_E_FORMAT      0x4000 /* a stored record is malformed */
#define SLIB_E_IO          0x6C00 /* input/output error in the database layer */
#define SLIB_E_SYSCALL     0x8000 /* a device request or a Unicode library call failed (also text that is not UTF-8) */
#define SLIB_E_TIME        0x8100 /* the current date and time could not be read */
#define SLIB_E_ROFS        0x8400 /* read-only file system */
#define SLIB_E_ENUM        0x9800 /* walking the user database failed before its end */
#define SLIB_E_PATH        0x9900 /* a path or device name does not have the expected form */
#define SLIB_E_INTR        0xAA00 /* interrupted system call in the database layer */
#define SLIB_E_INVAL       0xB100 /* invalid argument when opening a database; also an internal error caught at the C boundary */
#define SLIB_E_DBGET       0xB200 /* reading a database record failed */
#define SLIB_E_DBPUT       0xB300 /* writing a database record failed */
#define SLIB_E_DBDEL       0xB400 /* deleting a database record failed */
#define SLIB_E_DBEND       0xB500 /* a database cursor has no further record (the end of a walk, not a failure) */
#define SLIB_E_SHARETYPE   0xB600 /* the share type flags are invalid */
#define SLIB_E_GROUPSYS    0xB700 /* the group is a system group and may not be deleted */
#define SLIB_E_USERSYS     0xB800 /* the user is a system account and may not be deleted */
#define SLIB_E_BONDDUP     0xBB00 /* the interface is already a member of the bond */
#define SLIB_E_BONDNOENT   0xBC00 /* the interface or bond is not found */
#define SLIB_E_BONDFULL    0xBD00 /* the bond already has its maximum of 8 members */
#define SLIB_E_RAIDPATH    0xBE00 /* the RAID device path is invalid */

/* Number of return addresses captured with each error. */
#define SLIB_ERROR_MAX_FRAMES 64

ZOLT_BEGIN_DECLS

/* Error state. One process-wide state; a successful call never changes it, so the code
 * means something only right after a call reported failure. */

/* Records iCode with the module name szFile (a static string) and iLine, and captures the
 * return addresses of the call stack. Never fails. */
ZOLT_API void SLIBErrorSetAt(int iCode, const char *szFile, int iLine);
/* The same without a site: the module name becomes null and the line 0. */
ZOLT_API void SLIBErrorSet(int iCode);
/* The code of the last set; 0 before the first. */
ZOLT_API int SLIBErrorGet(void);
/* The module name of the last set (static, not to be freed); null after SLIBErrorSet. */
ZOLT_API const char *SLIBErrorFileGet(void);
/* The line of the last set; 0 after SLIBErrorSet. */
ZOLT_API int SLIBErrorLineGet(void);
/* Writes each symbol string of the captured stack to standard output, one per line. */
ZOLT_API void SLIBErrorStackPrint(void);
/* Writes each symbol string to "/dev/console" (when it opens) and to the system log at
 * error priority. */
ZOLT_API void SLIBErrorStackDump(void);
/* Number of return addresses captured at the last set (0 to SLIB_ERROR_MAX_FRAMES). */
ZOLT_API int SLIBErrorFrameCountGet(void);
/* The captured frames as printable symbol strings (SLIBErrorFrameCountGet of them), or
 * null when none were captured. Owned by the error state: valid until the next set. */
ZOLT_API char **SLIBErrorFrameSymbolsGet(void);

/* Processes and files */

/* Runs the program at szPath (no shell, no path search) with the arguments up to the first
 * null one, and waits for it. The child has /dev/null as standard input, output and error,
 * no other descriptor, no lock file, an empty environment, "/" as working directory, a new
 * session, no blocked and no ignored signal. The caller's SIGCHLD action is left as it was.
 * Returns the exit status (0..255; 255 also when the program cannot be executed, with no
 * code), 0 when someone else reaped the child, or -1 with SLIB_E_EXEC (fork or wait
 * failed, or the child ended by a signal), SLIB_E_PARAM (szPath null). */
ZOLT_API ZOLT_NODISCARD int SLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2,
                                         const char *szArg3, const char *szArg4);
/* The number at the start of the pid file szPath ("%u\n"); 0 when the file does not start
 * with a number; -1 when szPath is null or the file cannot be opened. Records no code. */
ZOLT_API ZOLT_NODISCARD int SLIBProcPidFileRead(const char *szPath);
/* Appends szText (never read as a format) and "\n" to the file szPath, creating it, and syncs it.
 * 0, or -1 with SLIB_E_PARAM (null argument), SLIB_E_OPEN, SLIB_E_WRITE. */
ZOLT_API ZOLT_NODISCARD int SLIBErrorLogSet(const char *szPath, const char *szText);
/* Empties the file szPath (creating it) and syncs it. The result of the close (0 or -1); 0
 * without doing anything when szPath is null or the file cannot be opened. Records no code. */
ZOLT_API ZOLT_NODISCARD int SLIBFileTruncate(const char *szPath);

ZOLT_END_DECLS

#endif
