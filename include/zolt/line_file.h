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

ZOLT_API int SLIBFileLineMatch(const char *line, const char *pattern, int flags);
ZOLT_API int SLIBFileGetLine(const char *path, const char *pattern, char *buf, int size, int flags);
ZOLT_API int SLIBFileAddLine(const char *path, const char *pattern, const char *line, int flags);
ZOLT_API int SLIBFileSetLine(const char *path, const char *pattern, const char *line, int flags);
ZOLT_API int SLIBFileReplaceSubStr(const char *path, const char *oldText, const char *newText);
ZOLT_API void SLIBFileRemove(const char *path);

ZOLT_END_DECLS

#endif
