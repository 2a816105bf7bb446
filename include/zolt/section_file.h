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

/* Writers check first that what they write reads back as written (SLIB_E_PARAM otherwise):
 * a format as SLIBFileIsKeyValueFormat accepts, a section name without "]" or line end,
 * entry keys as the key/value writers take them and not starting with "[", values without
 * a line end. Files are opened without blocking and must be regular files. */

/* Stores the entries of section szName in *ppHash (which may move; a later key wins).
 * Returns the number of entries in the hash (also when the section is absent); -1 with
 * SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_READ, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetSection(const char *szPath, const char *szName, SLIBSzHash **ppHash);
/* Appends section szName with the entries of pEntries, in place, on a line of its own. 1; 0 when a
 * section of that name exists (nothing written); -1 with SLIB_E_PARAM, SLIB_E_OPEN (also a
 * missing file), SLIB_E_READ, SLIB_E_WRITE, SLIB_E_NOMEM (nothing appended then). */
ZOLT_API ZOLT_NODISCARD int ErrSLIBFileAddSection(const char *szPath, const char *szName, SLIBSzHash *pEntries,
                                                  const char *szFormat);
/* Replaces the entries of every section szOldName (renamed to szNewName unless null) by
 * pEntries (not null); comment lines inside stay. Rewrites through a temporary file. 1; 0
 * with SLIB_E_NOTFOUND (file untouched); -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_STAT,
 * SLIB_E_READ, SLIB_E_WRITE, SLIB_E_RENAME, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int ErrSLIBFileSetSection(const char *szPath, const char *szOldName, const char *szNewName,
                                                  SLIBSzHash *pEntries, const char *szFormat);
/* The worker of ErrSLIBFileSetSection: iMode SLIB_SECTION_REPLACE replaces, SLIB_SECTION_DELETE
 * deletes every section szOldName. Results and codes as ErrSLIBFileSetSection. */
ZOLT_API ZOLT_NODISCARD int ErrSLIBFileModifySection(const char *szPath, const char *szOldName, const char *szNewName,
                                                     SLIBSzHash *pEntries, int iMode, const char *szFormat);
/* Writes "[szName]\n" (when szName is not null) and one formatted line per live entry of
 * pEntries in slot order (when pEntries is not null) to pFile, all or nothing. 0, or -1
 * with SLIB_E_PARAM, SLIB_E_WRITE, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileHash2File(FILE *pFile, const char *szName, SLIBSzHash *pEntries,
                                              const char *szFormat);
/* 1 when the first cbLine bytes of szLine are a section header ("[" first, "]" the last
 * character other than whitespace), else 0. */
ZOLT_API int SLIBFileIsSectionLine(const char *szLine, int cbLine);
/* 1 when szLine (its first cbLine bytes) is the header of section szName, 0 when not, -1
 * with SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileMatchSection(const char *szLine, int cbLine, const char *szName);
/* 1 when szFormat is null or holds "%s", "=", "%s" and "\n" in this order with no other
 * conversion, else 0. */
ZOLT_API int SLIBFileIsKeyValueFormat(const char *szFormat);

ZOLT_END_DECLS

#endif
