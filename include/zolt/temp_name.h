/* Names for temporary files beside the file they will replace. */
#ifndef ZOLT_TEMP_NAME_H
#define ZOLT_TEMP_NAME_H

#include <zolt/types.h>

ZOLT_BEGIN_DECLS

/* Clears szBuf (cbBuf bytes) and writes szPrefix followed by "<pid>-<n>" into it, n being a
 * per-process counter that starts at 0 and grows by one on every call. Returns 0, or -1
 * when szPrefix or szBuf is null or cbBuf negative (nothing written), or when the name and its
 * terminator do not fit (szBuf stays cleared); SLIB_E_PARAM / SLIB_E_BUFSIZE. */
ZOLT_API ZOLT_NODISCARD int SLIBTempNameGet(const char *szPrefix, char *szBuf, int cbBuf);

ZOLT_END_DECLS

#endif
