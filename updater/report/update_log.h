/* The update log "/var/log/zoltupdate.log": one dated line per event, kept across runs. */
#ifndef UPDT_UPDATE_LOG_H
#define UPDT_UPDATE_LOG_H

#include <zolt/types.h>

#define UPDT_LOG_FILE "/var/log/zoltupdate.log"
/* A log above this many bytes is emptied at the start of a run. */
#define UPDT_LOG_SIZE_LIMIT 10000

ZOLT_BEGIN_DECLS

/* Appends "YYYY/MM/DD hh:mm:ss<TAB>message" and a newline, synced to disk. A null message
   does nothing; failures are silent (the update goes on). */
void UPDTLogWrite(const char *szMessage);

/* Empties the update log when it is larger than 10000 bytes; a missing log is left alone. */
void UPDTLogSizeCheck(void);

ZOLT_END_DECLS

#endif
