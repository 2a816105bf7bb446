/* The appliance's event logs: binary ring files of bounded size, one per log class,
 * configured in "/etc/zoltlog.conf". */
#ifndef ZOLT_EVENT_LOG_H
#define ZOLT_EVENT_LOG_H

#include <zolt/types.h>

#define ZOLT_LOG_CONF "/etc/zoltlog.conf"

/* Log classes (first argument of ZOLTLogSet; class 2 shrinks the man log in ZOLTLogChangeSize) */
#define ZOLT_LOG_CLASS_SYS 1
#define ZOLT_LOG_CLASS_MAN 2
#define ZOLT_LOG_CLASS_CONN 3
#define ZOLT_LOG_CLASS_BKP 5
#define ZOLT_LOG_CLASS_COPY 6
#define ZOLT_LOG_CLASS_NETBKP 7
#define ZOLT_LOG_CLASS_SUR 8

ZOLT_BEGIN_DECLS

/* Appends one event record to the ring file of iClass (1..8; 4 has no log). Creates
 * "/etc/zoltlog.conf" with its defaults when it is missing, and first shrinks the ring when
 * its configured size dropped below the file's size. Null texts are recorded empty, empty
 * texts as one space. Returns 0, or -1 when the class is unknown ("logclass error!"), is 4,
 * the configuration cannot be created (SLIB_E_OPEN) or the record could not be written
 * (SLIB_E_PARAM for a record larger than the ring can hold). Best effort: never blocks
 * longer than the ten one-second retries of the open and of the lock. */
ZOLT_API ZOLT_NODISCARD int ZOLTLogSet(int iClass, int iLevel, unsigned iEventCode, const char *szText1,
                                       const char *szText2, const char *szText3, const char *szText4);

/* Shrinks the default ring file of iClass (1 system, 2 man, 3 and 5..8 as ZOLTLogSet)
 * by dropping its oldest records when the file is larger than cbSize bytes. Returns 0
 * when nothing had to be done (also when the file does not exist, which is logged), else
 * the result of the shrink: 0, or -1 on a failed read or write (the log stays as it was). */
ZOLT_API ZOLT_NODISCARD int ZOLTLogChangeSize(int cbSize, int iClass);

/* Writes cbData bytes of pData to iFd; on failure logs
 * "ZOLTLogWriteByte(): write() error!, input count is [count]". Returns what write(2)
 * returned. */
ZOLT_API ZOLT_NODISCARD int ZOLTLogWriteByte(int iFd, const void *pData, int cbData);

ZOLT_END_DECLS

#endif
