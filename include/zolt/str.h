/* String and memory helpers: trimming, tokenising, joining, replacing, colon escaping,
 * Base64, reallocation and the local date and time. */
#ifndef ZOLT_STR_H
#define ZOLT_STR_H

#include <zolt/types.h>
#include <zolt/sz_list.h>

typedef struct _tag_SLIBDATETIME {
    int32_t year;   /* four digits */
    int32_t month;  /* 1..12 */
    int32_t day;    /* 1..31 */
    int32_t hour;   /* 0..23 */
    int32_t minute; /* 0..59 */
    int32_t second; /* 0..60 */
} SLIBDATETIME;

ZOLT_BEGIN_DECLS

/* Removes spaces, tabs, line feeds and carriage returns at both ends of str, then one pair
 * of enclosing double quotes; the result goes to out (at least strlen(str) + 1 bytes, not
 * starting inside str), or to str itself when out is null. Its length, or -1 with
 * SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrTrimSpace(char *str, char *out);
/* The next non-empty token of *cursor cut at any of delims (strsep, skipping empty
 * pieces); *cursor advances, the text is cut in place. Null at the end (no code) or with
 * SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD char *SzSLIBStrSepNonEmpty(char **cursor, const char *delims);
/* Pushes every non-empty token of str cut at any of delims onto *pList (which may move).
 * The number pushed, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrTok(const char *str, const char *delims, SLIBSzList **pList);
/* The same keeping empty fields. */
ZOLT_API ZOLT_NODISCARD int SLIBStrSep(const char *str, const char *delims, SLIBSzList **pList);
/* Splits "key = value" at the first "=", trims both sides (SLIBStrTrimSpace) and pushes key
 * and value onto *pList. 0; -1 with SLIB_E_PARAM (not logged) for an empty key or no "="
 * (the key is then pushed alone), SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrSepPair(const char *str, SLIBSzList **pList);
/* Joins the non-null values[0..count) with sep into *pBuf, (re)allocated with malloc to
 * *pcbBuf bytes when too small (the caller frees it); the rest of the buffer is zeroed.
 * 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM (*pBuf then null and *pcbBuf 0 when the
 * buffer could not grow). */
ZOLT_API ZOLT_NODISCARD int SLIBStrJoin(char **values, int count, const char *sep, char **pBuf, int *pcbBuf);
/* Replaces the first occurrence of oldText in src by newText, into out (size bytes, which
 * must hold the result even when nothing is replaced) or into src itself when out is
 * null. 1 when replaced, 0 when oldText does not occur, -1 with SLIB_E_PARAM,
 * SLIB_E_BUFSIZE, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrReplace(char *src, const char *oldText, const char *newText, char *out, int size);
/* Escapes src into dst (size bytes, separate from src): ":" becomes ";," and ";" becomes
 * ";;". The result's length, or -1 with SLIB_E_PARAM, SLIB_E_BUFSIZE. */
ZOLT_API ZOLT_NODISCARD int SLIBStrEncodeColon(const char *src, char *dst, int size);
/* Undoes SLIBStrEncodeColon. As SLIBStrEncodeColon. */
ZOLT_API ZOLT_NODISCARD int SLIBStrDecodeColon(const char *src, char *dst, int size);
/* The Base64 encoding of len bytes of data on one line, in a static buffer that the next
 * call overwrites (not thread-safe, not to be freed); null with SLIB_E_PARAM,
 * SLIB_E_BUFSIZE (input too long). */
ZOLT_API ZOLT_NODISCARD const char *SzBase64EncodeOneLine(const char *data, unsigned len);
/* Decodes srcLen bytes of Base64 into out (*pcbOut bytes); *pcbOut receives the number of
 * bytes decoded. 1 when the whole input was valid and fitted, else 0 (SLIB_E_PARAM for null
 * arguments). */
ZOLT_API ZOLT_NODISCARD int SLIBBase64Decode(const char *src, unsigned srcLen, unsigned char *out, unsigned *pcbOut);
/* realloc that never leaks: when the block cannot be resized it is freed and null
 * returned; size 0 frees and returns null. Records no code. */
ZOLT_API ZOLT_NODISCARD void *SLIBMemRealloc(void *ptr, unsigned size);
/* free; null is ignored. */
ZOLT_API void SLIBMemFree(void *ptr);
/* The local date and time into *out. 0, or -1 with SLIB_E_PARAM, SLIB_E_TIME. */
ZOLT_API ZOLT_NODISCARD int SLIBTimeDateGet(SLIBDATETIME *out);

ZOLT_END_DECLS

#endif
