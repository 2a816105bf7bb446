// The appliance's settings files: "/etc/zoltinfo.conf" (live settings, written under the
// zoltinfo lock) and "/etc.defaults/zoltinfo.conf" (factory defaults).
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/unicode.h>

#include "common/c_boundary.h"
#include "common/fail.h"

extern "C" int ZOLTINFOSetKeyValue(const char *szKey, const char *szValue)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szKey || !szValue) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // The exclusive zoltinfo lock is held across the whole write.
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 5) != 0) return -1;
        const int written = SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, szKey, szValue, SLIB_KV_FORMAT_ZOLTINFO);
        // Unlock runs even when the write failed. Either failure gives -1.
        const int released = SLIBFileUnlock(SLIB_LOCK_ZOLTINFO);
        return written < 0 || released != 0 ? -1 : 0;
    });
}

extern "C" int SLIBConfCodePageGet(int iKind, int *pConverter)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pConverter) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // Only SLIB_CODEPAGE_MEDIASERVICE reads its own key; every other kind reads "codepage".
        const char *key = iKind == SLIB_CODEPAGE_MEDIASERVICE ? "codepage_mediaservice" : "codepage";
        char value[8];
        // A result of 0 or less from the read is a failure. The value must fit the 8-byte buffer.
        if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, key, value, sizeof value, 0) <= 0) return -1;
        const int number = SLIBUnicodeCodepageValueParse(iKind, value);
        // *pConverter is written only when the parse succeeds.
        if (number < 0) return -1;
        *pConverter = number;
        return 0;
    });
}
