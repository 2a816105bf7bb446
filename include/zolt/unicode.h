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

/* Text results follow one rule: the result and its terminator are copied into szOut only
 * when the result is shorter than cbOut; otherwise szOut (when cbOut > 0) becomes "". The
 * result's length is returned either way, so a caller can size its buffer. Inputs longer
 * than (INT_MAX - 1) / 3 bytes are refused with SLIB_E_PARAM. */

/* szSrc upper-cased with the current locale's rules. The result's length in bytes, or -1
 * with SLIB_E_PARAM, SLIB_E_NOTFOUND (unsupported locale), SLIB_E_SYSCALL (not UTF-8, or
 * ICU failed), SLIB_E_NOMEM; szOut is then "" when cbOut > 0. */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeUTF8StrUpper(const char *szSrc, char *szOut, int cbOut);
/* Compares szA and szB, both upper-cased, with the current locale's collator: -1, 0 or 1; -2
 * on failure (null argument SLIB_E_PARAM, and the codes of SLIBUnicodeUTF8StrUpper). */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB);
/* pSrc (terminated UTF-16) upper-cased into *pDst (nDst units, malloc'd by the
 * caller), which is grown with realloc when too small (*pDst then changes; the caller
 * frees it). The result's length in units, or -1 with SLIB_E_PARAM, SLIB_E_NOTFOUND,
 * SLIB_E_SYSCALL, SLIB_E_NOMEM (*pDst still valid). */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeUTF16StrUpper(const UChar *pSrc, UChar **pDst, int nDst);
/* The number of code points in szSrc, or -1 with SLIB_E_PARAM, SLIB_E_SYSCALL (not UTF-8). */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeUTF8StrCountChar(const char *szSrc);
/* The process's collator for the current locale, opened on the first call and kept for
 * the life of the process (not to be closed). Null with SLIB_E_NOTFOUND (unsupported
 * locale), SLIB_E_OPEN. */
ZOLT_API ZOLT_NODISCARD struct UCollator *SLIBUnicodeCollatorOpen(void);
/* Stores the current locale name (static, not to be freed) in *ppLocale and checks that it
 * is supported (again, when szRecheck is not null). 1, or -1 with SLIB_E_PARAM,
 * SLIB_E_NOTFOUND. */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeLocaleGet(const char *szRecheck, const char **ppLocale);
/* The converter number of the code page szName (for example "enu") for iKind
 * (SLIB_CODEPAGE_*), or -1: an unknown name records no code; a null szName SLIB_E_PARAM; a
 * bad iKind SLIB_E_PARAM with the log line "Bad parameter (kind).". */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeCodepageValueParse(int iKind, const char *szName);
/* The converter iConverter (0..SLIB_CONVERTER_MAX), opened on first use and kept for the
 * life of the process (not to be closed; it carries conversion state, so use it from one
 * thread). Null with SLIB_E_PARAM, SLIB_E_OPEN. */
ZOLT_API ZOLT_NODISCARD struct UConverter *SLIBUnicodeConverterOpen(int iConverter);
/* szSrc (UTF-8) in the code page of converter iConverter (0: unchanged). The result's
 * length in bytes, or -1 with SLIB_E_PARAM, SLIB_E_OPEN, SLIB_E_SYSCALL, SLIB_E_NOMEM;
 * szOut is then "" when cbOut > 0. */
ZOLT_API ZOLT_NODISCARD int SLIBUnicodeStrUTF8ToCP(int iConverter, const char *szSrc, char *szOut, int cbOut);

ZOLT_END_DECLS

#endif
