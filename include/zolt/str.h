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

ZOLT_API int SLIBStrTrimSpace(char *str, char *out);
ZOLT_API char *SzSLIBStrSepNonEmpty(char **cursor, const char *delims);
ZOLT_API int SLIBStrTok(const char *str, const char *delims, SLIBSzList **pList);
ZOLT_API int SLIBStrSep(const char *str, const char *delims, SLIBSzList **pList);
ZOLT_API int SLIBStrSepPair(const char *str, SLIBSzList **pList);
ZOLT_API int SLIBStrJoin(char **values, int count, const char *sep, char **pBuf, int *pcbBuf);
ZOLT_API int SLIBStrReplace(char *src, const char *oldText, const char *newText, char *out, int size);
ZOLT_API int SLIBStrEncodeColon(const char *src, char *dst, int size);
ZOLT_API int SLIBStrDecodeColon(const char *src, char *dst, int size);
ZOLT_API const char *SzBase64EncodeOneLine(const char *data, unsigned len);
ZOLT_API int SLIBBase64Decode(const char *src, unsigned srcLen, unsigned char *out, unsigned *pcbOut);
ZOLT_API void *SLIBMemRealloc(void *ptr, unsigned size);
ZOLT_API void SLIBMemFree(void *ptr);
ZOLT_API int SLIBTimeDateGet(SLIBDATETIME *out);

ZOLT_END_DECLS

#endif
