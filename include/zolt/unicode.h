/* UTF-8 upper-casing, case-insensitive comparison, code point counting, the code page
 * table and conversion of UTF-8 text into the configured code pages (ICU underneath). */
#ifndef ZOLT_UNICODE_H
#define ZOLT_UNICODE_H

#include <zolt/types.h>

#if defined(__has_include)
#if __has_include(<unicode/umachine.h>)
#include <unicode/umachine.h>
#define ZOLT_HAVE_ICU_UCHAR 1
#endif
#endif
#ifndef ZOLT_HAVE_ICU_UCHAR
#ifdef __cplusplus
typedef char16_t UChar;
#else
typedef uint16_t UChar;
#endif
#endif

/* Kinds of code page number for SLIBUnicodeCodepageValueParse and SLIBConfCodePageGet */
#define SLIB_CODEPAGE_WIN 1
#define SLIB_CODEPAGE_OEM 2
#define SLIB_CODEPAGE_MAC 3
#define SLIB_CODEPAGE_MEDIASERVICE 4

/* Converter numbers run from 0 to this value */
#define SLIB_CONVERTER_MAX 33

ZOLT_BEGIN_DECLS

struct UCollator;
struct UConverter;

ZOLT_API int SLIBUnicodeUTF8StrUpper(const char *src, char *out, int size);
ZOLT_API int SLIBUnicodeUTF8StrCaseCmp(const char *a, const char *b);
ZOLT_API int SLIBUnicodeUTF16StrUpper(const UChar *src, UChar **pDst, int dstCapacity);
ZOLT_API int SLIBUnicodeUTF8StrCountChar(const char *src);
ZOLT_API struct UCollator *SLIBUnicodeCollatorOpen(void);
ZOLT_API int SLIBUnicodeLocaleGet(const char *recheck, const char **locale);
ZOLT_API int SLIBUnicodeCodepageValueParse(int kind, const char *name);
ZOLT_API struct UConverter *SLIBUnicodeConverterOpen(int number);
ZOLT_API int SLIBUnicodeStrUTF8ToCP(int number, const char *src, char *out, int size);

ZOLT_END_DECLS

#endif
