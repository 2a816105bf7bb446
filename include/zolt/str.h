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

/* Removes spaces, tabs, line feeds and carriage returns at both ends of szText, then one pair
 * of enclosing double quotes; the result goes to szOut (at least strlen(szText) + 1 bytes, not
 * starting inside szText), or to szText itself when szOut is null. Its length, or -1 with
 * SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrTrimSpace(char *szText, char *szOut);
/* The next non-empty token of *ppCursor cut at any of szDelims (strsep, skipping empty
 * pieces); *ppCursor advances, the text is cut in place. Null at the end (no code) or with
 * SLIB_E_PARAM. */
ZOLT_API ZOLT_NODISCARD char *SzSLIBStrSepNonEmpty(char **ppCursor, const char *szDelims);
/* Pushes every non-empty token of szText cut at any of szDelims onto *ppList (which may move).
 * The number pushed, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrTok(const char *szText, const char *szDelims, SLIBSzList **ppList);
/* The same keeping empty fields. */
ZOLT_API ZOLT_NODISCARD int SLIBStrSep(const char *szText, const char *szDelims, SLIBSzList **ppList);
/* Splits szText "key = value" at the first "=", trims both sides (SLIBStrTrimSpace) and pushes
 * key and value onto *ppList. 0; -1 with SLIB_E_PARAM (not logged) for an empty key or no "="
 * (the key is then pushed alone), SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrSepPair(const char *szText, SLIBSzList **ppList);
/* Joins the non-null ppValues[0..nValues) with szSep into *pBuf, (re)allocated with malloc
 * to *pcbBuf bytes when too small (the caller frees it); the rest of the buffer is zeroed.
 * 0, or -1 with SLIB_E_PARAM, SLIB_E_NOMEM (*pBuf then null and *pcbBuf 0 when the
 * buffer could not grow). */
ZOLT_API ZOLT_NODISCARD int SLIBStrJoin(char **ppValues, int nValues, const char *szSep, char **pBuf, int *pcbBuf);
/* Replaces the first occurrence of szOld in szSrc by szNew, into szOut (cbOut bytes, which
 * must hold the result even when nothing is replaced) or into szSrc itself when szOut is
 * null. 1 when replaced, 0 when szOld does not occur, -1 with SLIB_E_PARAM,
 * SLIB_E_BUFSIZE, SLIB_E_NOMEM. */
ZOLT_API ZOLT_NODISCARD int SLIBStrReplace(char *szSrc, const char *szOld, const char *szNew, char *szOut,
                                           int cbOut);
/* Escapes szSrc into szDst (cbDst bytes, separate from szSrc): ":" becomes ";," and ";"
 * becomes ";;". The result's length, or -1 with SLIB_E_PARAM, SLIB_E_BUFSIZE. */
ZOLT_API ZOLT_NODISCARD int SLIBStrEncodeColon(const char *szSrc, char *szDst, int cbDst);
/* Undoes SLIBStrEncodeColon. As SLIBStrEncodeColon. */
ZOLT_API ZOLT_NODISCARD int SLIBStrDecodeColon(const char *szSrc, char *szDst, int cbDst);
/* The Base64 encoding of cbData bytes of pData on one line, in a static buffer that the next
 * call overwrites (not thread-safe, not to be freed); null with SLIB_E_PARAM,
 * SLIB_E_BUFSIZE (input too long). */
ZOLT_API ZOLT_NODISCARD const char *SzBase64EncodeOneLine(const char *pData, unsigned cbData);
/* Decodes cbSrc bytes of Base64 from szSrc into pOut (*pcbOut bytes); *pcbOut receives the
 * number of bytes decoded. 1 when the whole input was valid and fitted, else 0 (SLIB_E_PARAM
 * for null arguments). */
ZOLT_API ZOLT_NODISCARD int SLIBBase64Decode(const char *szSrc, unsigned cbSrc, unsigned char *pOut,
                                             unsigned *pcbOut);
/* realloc that never leaks: when the block cannot be resized it is freed and null
 * returned; cbBlock 0 frees and returns null. Records no code. */
ZOLT_API ZOLT_NODISCARD void *SLIBMemRealloc(void *pBlock, unsigned cbBlock);
/* free; null is ignored. */
ZOLT_API void SLIBMemFree(void *pBlock);
/* The local date and time into *pDateTime. 0, or -1 with SLIB_E_PARAM, SLIB_E_TIME. */
ZOLT_API ZOLT_NODISCARD int SLIBTimeDateGet(SLIBDATETIME *pDateTime);

ZOLT_END_DECLS

#endif
