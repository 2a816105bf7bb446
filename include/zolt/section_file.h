/* Section files in the style of an INI file: "[name]" headers followed by key=value lines. */
#ifndef ZOLT_SECTION_FILE_H
#define ZOLT_SECTION_FILE_H

#include <stdio.h>

#include <zolt/types.h>
#include <zolt/sz_hash.h>

/* ErrSLIBFileModifySection modes */
#define SLIB_SECTION_DELETE 0
#define SLIB_SECTION_REPLACE 1

ZOLT_BEGIN_DECLS

ZOLT_API int SLIBFileGetSection(const char *path, const char *name, SLIBSzHash **pHash);
ZOLT_API int ErrSLIBFileAddSection(const char *path, const char *name, SLIBSzHash *entries, const char *format);
ZOLT_API int ErrSLIBFileSetSection(const char *path, const char *oldName, const char *newName,
                                   SLIBSzHash *entries, const char *format);
ZOLT_API int ErrSLIBFileModifySection(const char *path, const char *oldName, const char *newName,
                                      SLIBSzHash *entries, int mode, const char *format);
ZOLT_API int SLIBFileHash2File(FILE *out, const char *name, SLIBSzHash *entries, const char *format);
ZOLT_API int SLIBFileIsSectionLine(const char *line, int length);
ZOLT_API int SLIBFileMatchSection(const char *line, int length, const char *name);
ZOLT_API int SLIBFileIsKeyValueFormat(const char *format);

ZOLT_END_DECLS

#endif
