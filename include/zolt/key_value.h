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

ZOLT_API int SLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags);
ZOLT_API int SLIBFileGetKeys(const char *path, SLIBSzList *wanted, SLIBSzHash **pHash, const char *separator);
ZOLT_API int SLIBFileCheckKeyValue(const char *path, const char *key, const char *expected, int ifMissing);
ZOLT_API int SLIBConfCodePageGet(int kind, int *out);
ZOLT_API int ZOLTIsGuestSupported(void);

ZOLT_API int SLIBFileSetKeyValue(const char *path, const char *key, const char *value, const char *format);
ZOLT_API int ZOLTINFOSetKeyValue(const char *key, const char *value);
ZOLT_API int SLIBFileSetKeys(const char *path, SLIBSzHash *set, SLIBSzHash *remove, const char *format);
ZOLT_API int SLIBILineKeyMoveHash2File(FILE *out, const char *line, SLIBSzHash *set, SLIBSzHash *remove,
                                       const char *format);
ZOLT_API int SLIBFileRemoveKey(const char *path, const char *key);
ZOLT_API int SLIBFileLineKeyMatch(char *line, const char *key);

ZOLT_END_DECLS

#endif
