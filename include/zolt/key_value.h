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

/* Copies the trimmed value of key into buf (size bytes; buf may be null when size is 0, to
 * ask for the length only). The first line assigning key decides (flags bit 0: the last
 * one that gives a value). Returns the value's length + 1; 0 with SLIB_E_NOTFOUND when no
 * line gives a value; -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_READ, SLIB_E_BUFSIZE (the
 * value does not fit; buf untouched) or SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags);
/* Stores the keys of the file in *pHash (which may move): all of them (a later line wins)
 * when wanted is null or empty, else only the names in wanted (the first line wins, and
 * reading stops when all are found). separator is the set of characters that ends a key.
 * Returns the number of entries in the hash; -1 with SLIB_E_PARAM, SLIB_E_OPEN,
 * SLIB_E_READ, SLIB_E_NOMEM (entries stored so far stay). */
ZOLT_API ZOLT_NODISCARD int SLIBFileGetKeys(const char *path, SLIBSzList *wanted, SLIBSzHash **pHash,
                                            const char *separator);
/* 1 when the value of key equals expected ignoring case, 0 when it differs, ifMissing when
 * the key is absent (SLIB_E_NOTFOUND); 0 also on any failure (null argument, unreadable
 * file), with its code. */
ZOLT_API ZOLT_NODISCARD int SLIBFileCheckKeyValue(const char *path, const char *key, const char *expected,
                                                  int ifMissing);
/* Reads "codepage" (or "codepage_mediaservice" for kind SLIB_CODEPAGE_MEDIASERVICE) from
 * "/etc/zoltinfo.conf" and stores its converter number in *out. 0, or -1 with the code of
 * the read or the parse, or SLIB_E_PARAM (out null). */
ZOLT_API ZOLT_NODISCARD int SLIBConfCodePageGet(int kind, int *out);
/* 1 unless "guestsupport" of "/etc.defaults/zoltinfo.conf" reads "no" (0). Read on the
 * first call only; never fails. */
ZOLT_API int ZOLTIsGuestSupported(void);

/* Writers. They replace the file through a temporary file in the directory of the file
 * (following a symbolic link to the file it names), keeping its owner and mode; on
 * failure the file is unchanged and no temporary file stays. They take no lock (except
 * ZOLTINFOSetKeyValue): callers take the one that guards the file. Keys must read back as
 * written: not empty, no "=" or line end, not starting with "#" or ";", no surrounding
 * blanks or quotes; values hold no line end (SLIB_E_PARAM otherwise). format (null: "%s=%s\n")
 * must hold exactly two "%s" and no other conversion. */

/* Sets key to value: the first line assigning key is replaced (its key text kept as it
 * stood), later ones are dropped; without one the line is appended. A missing file is
 * created. 1, or -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_STAT, SLIB_E_WRITE,
 * SLIB_E_RENAME, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBFileSetKeyValue(const char *path, const char *key, const char *value,
                                                const char *format);
/* SLIBFileSetKeyValue on "/etc/zoltinfo.conf" with "%s=\"%s\"\n", under the zoltinfo lock
 * (5 s). 0, or -1 with the code of the lock, the write or the release. */
ZOLT_API ZOLT_NODISCARD int ZOLTINFOSetKeyValue(const char *key, const char *value);
/* In one rewrite: the first line of each key in remove is dropped, the first line of each
 * key in set is replaced by its value, and keys of set that no line held are appended in
 * slot order. Handled keys are removed from set and remove (side effect). A missing file
 * is created (0644). Returns the number of lines replaced, dropped and appended; -1 with
 * the writers' codes. */
ZOLT_API ZOLT_NODISCARD int SLIBFileSetKeys(const char *path, SLIBSzHash *set, SLIBSzHash *remove,
                                            const char *format);
/* The per-line step of SLIBFileSetKeys: 1 when line was written replaced to out, or
 * dropped (its key leaves set or remove); 0 when the caller must copy it unchanged; -1 with
 * SLIB_E_PARAM, SLIB_E_WRITE, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBILineKeyMoveHash2File(FILE *out, const char *line, SLIBSzHash *set,
                                                      SLIBSzHash *remove, const char *format);
/* Drops every line assigning key. The number dropped; 0 with SLIB_E_NOTFOUND (file
 * untouched); -1 when the file cannot be opened (no code of its own) or with the writers'
 * codes. */
ZOLT_API ZOLT_NODISCARD int SLIBFileRemoveKey(const char *path, const char *key);
/* 1 when line assigns key, else 0 (also with SLIB_E_PARAM for a null argument, or
 * SLIB_E_NOMEM). Side effect: line is cut at the "=" that ends its key part. */
ZOLT_API ZOLT_NODISCARD int SLIBFileLineKeyMatch(char *line, const char *key);

ZOLT_END_DECLS

#endif
