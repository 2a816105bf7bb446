/* Key/value configuration files: "key=value" lines, read and rewritten crash-safely. */
#ifndef ZOLT_KEY_VALUE_H
#define ZOLT_KEY_VALUE_H

#include <stdio.h>

#include <zolt/types.h>
#include <zolt/sz_list.h>
#include <zolt/sz_hash.h>

#define SLIB_ZOLTINFO_CONF "/etc/zoltinfo.conf"
#define SLIB_ZOLTINFO_DEFAULTS_CONF "/etc.defaults/zoltinfo.conf"
/* Line formats applied to (key, value) */
#define SLIB_KV_FORMAT_DEFAULT "%s=%s\n"
#define SLIB_KV_FORMAT_ZOLTINFO "%s=\"%s\"\n"

ZOLT_BEGIN_DECLS

/* Readers. A line assigns a key when its key part (before the first "="), trimmed of
 * blanks and one pair of double quotes, equals it; lines starting with "#" or ";" are
 * comments. Files are opened without blocking and must be regular files. */

/* Copies the trimmed value of szKey into szBuf (cbBuf bytes; szBuf may be null when cbBuf is
 * 0, to ask for the length only). The first line assigning szKey decides (iFlags bit 0: the
 * last one that gives a value). Returns the value's length + 1; 0 with SLIB_E_NOTFOUND when no
 * line gives a value; -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_READ, SLIB_E_BUFSIZE (the
 * value does not fit; szBuf untouched) or SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                                                int iFlags);
/* Stores the keys of the file szPath in *ppHash (which may move): all of them (a later line
 * wins) when pWanted is null or empty, else only the names in pWanted (the first line wins,
 * and reading stops when all are found). szSeparator is the set of characters that ends a
 * key.
 * Returns the number of entries in the hash; -1 with SLIB_E_PARAM, SLIB_E_OPEN,
 * SLIB_E_READ, SLIB_E_NOMEM (entries stored so far stay). */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetKeys(const char *szPath, SLIBSzList *pWanted, SLIBSzHash **ppHash,
                                            const char *szSeparator);
/* 1 when the value of szKey equals szExpected ignoring case, 0 when it differs, iIfMissing
 * when the key is absent (SLIB_E_NOTFOUND); 0 also on any failure (null argument, unreadable
 * file), with its code. */
ZOLT_API ZOLT_NODISCARD int SLIBFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected,
                                                  int iIfMissing);
/* Reads "codepage" (or "codepage_mediaservice" for iKind SLIB_CODEPAGE_MEDIASERVICE) from
 * "/etc/zoltinfo.conf" and stores its converter number in *pConverter. 0, or -1 with the code
 * of the read or the parse, or SLIB_E_PARAM (pConverter null). */
ZOLT_API ZOLT_NODISCARD int SLIBConfCodePageGet(int iKind, int *pConverter);

/* Writers. They replace the file through a temporary file in the directory of the file
 * (following a symbolic link to the file it names), keeping its owner and mode; on
 * failure the file is unchanged and no temporary file stays. They take no lock (except
 * ZOLTINFOSetKeyValue): callers take the one that guards the file. Keys must read back as
 * written: not empty, no "=" or line end, not starting with "#" or ";", no surrounding
 * blanks or quotes; values hold no line end (SLIB_E_PARAM otherwise). szFormat (null:
 * "%s=%s\n") must hold exactly two "%s" and no other conversion. */

/* Sets szKey to szValue in szPath: the first line assigning szKey is replaced (its key text kept as it
 * stood), later ones are dropped; without one the line is appended. A missing file is
 * created. 1, or -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_STAT, SLIB_E_WRITE,
 * SLIB_E_RENAME, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                                                const char *szFormat);
/* SLIBFileSetKeyValue on "/etc/zoltinfo.conf" with "%s=\"%s\"\n", under the zoltinfo lock
 * (5 s). 0, or -1 with the code of the lock, the write or the release. */
ZOLT_API ZOLT_NODISCARD int ZOLTINFOSetKeyValue(const char *szKey, const char *szValue);
/* In one rewrite of szPath: the first line of each key in pRemove is dropped, the first line
 * of each key in pSet is replaced by its value, and keys of pSet that no line held are
 * appended in slot order. Handled keys are removed from pSet and pRemove (side effect). A missing file
 * is created (0644). Returns the number of lines replaced, dropped and appended; -1 with
 * the writers' codes. */
ZOLT_API ZOLT_NODISCARD int SLIBFileSetKeys(const char *szPath, SLIBSzHash *pSet, SLIBSzHash *pRemove,
                                            const char *szFormat);
/* The per-line step of SLIBFileSetKeys: 1 when szLine was written replaced to pFile, or
 * dropped (its key leaves pSet or pRemove); 0 when the caller must copy it unchanged; -1 with
 * SLIB_E_PARAM, SLIB_E_WRITE, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBILineKeyMoveHash2File(FILE *pFile, const char *szLine, SLIBSzHash *pSet,
                                                      SLIBSzHash *pRemove, const char *szFormat);
/* Drops every line of szPath assigning szKey. The number dropped; 0 with SLIB_E_NOTFOUND (file
 * untouched); -1 when the file cannot be opened (no code of its own) or with the writers'
 * codes. */
ZOLT_API ZOLT_NODISCARD int SLIBFileRemoveKey(const char *szPath, const char *szKey);
/* 1 when szLine assigns szKey, else 0 (also with SLIB_E_PARAM for a null argument, or
 * SLIB_E_NOMEM). Side effect: szLine is cut at the "=" that ends its key part. */
ZOLT_API ZOLT_NODISCARD int SLIBFileLineKeyMatch(char *szLine, const char *szKey);

ZOLT_END_DECLS

#endif
