/* Line files: find, insert, replace or delete a line chosen by a text pattern. */
#ifndef ZOLT_LINE_FILE_H
#define ZOLT_LINE_FILE_H

#include <zolt/types.h>

#define SLIB_LINE_ALL 0x001    /* every line is examined; the last match decides */
#define SLIB_LINE_PREFIX 0x002 /* the pattern stands at the start of the line */
#define SLIB_LINE_SUFFIX 0x004 /* the pattern stands at the end of the line */
#define SLIB_LINE_AFTER 0x200  /* add after the match; without a pattern, append */
#define SLIB_LINE_NOCASE 0x400 /* compare upper-cased texts */

ZOLT_BEGIN_DECLS

/* Lines starting with "#" or ";" never match. Files are opened without blocking and must
 * be regular files; rewrites go through a temporary file beside the file (following a
 * symbolic link), keep owner and mode, and leave the file unchanged on failure. New text
 * must not hold a line end (SLIB_E_PARAM): it would add a line of its own. */

/* 1 when szLine matches szPattern under iFlags, else 0 (also with SLIB_E_PARAM for a null
 * argument or negative iFlags, SLIB_E_NOMEM). */
ZOLT_API ZOLT_NODISCARD int SLIBFileLineMatch(const char *szLine, const char *szPattern, int iFlags);
/* Copies the matching line (first, or last with SLIB_LINE_ALL) without its line end into
 * szBuf. Returns its length + 1; 0 with SLIB_E_NOTFOUND; -1 with SLIB_E_PARAM, SLIB_E_OPEN,
 * SLIB_E_READ, SLIB_E_BUFSIZE (szBuf then all zero), SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetLine(const char *szPath, const char *szPattern, char *szBuf, int cbBuf,
                                            int iFlags);
/* Inserts szLine before the matching line (after it with SLIB_LINE_AFTER); without szPattern
 * as the first line, or appended in place with SLIB_LINE_AFTER. A missing file is created
 * with the line. 1; 0 with SLIB_E_NOTFOUND (file untouched); -1 with SLIB_E_PARAM,
 * SLIB_E_OPEN, SLIB_E_STAT, SLIB_E_READ, SLIB_E_WRITE, SLIB_E_RENAME, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileAddLine(const char *szPath, const char *szPattern, const char *szLine, int iFlags);
/* Replaces the matching line (first, or last with SLIB_LINE_ALL) by szLine, or deletes it
 * when szLine is null. A missing file is created with the line. 1; 0 with SLIB_E_NOTFOUND;
 * -1 with the codes of SLIBFileAddLine. */
ZOLT_API ZOLT_NODISCARD int SLIBFileSetLine(const char *szPath, const char *szPattern, const char *szLine, int iFlags);
/* Replaces every occurrence of szOld (not empty) by szNew in every line. The number
 * replaced; 0 with SLIB_E_NOTFOUND (file untouched); -1 with the codes of SLIBFileAddLine. */
ZOLT_API ZOLT_NODISCARD int SLIBFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew);
/* Removes the file szPath; a file that is not there is no failure (SLIB_E_PARAM for null). */
ZOLT_API void SLIBFileRemove(const char *szPath);

ZOLT_END_DECLS

#endif
