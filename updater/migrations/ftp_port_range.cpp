/*
 * Caps the FTP passive port range stored in zoltinfo at 128 ports by lowering the high port. A
 * range that already fits is left as it is. A read that returns a negative result fails the step
 * with -1.
 */
#include <stdio.h>
#include <stdlib.h>

#include <zolt/key_value.h>

#include "common/log.h"
#include "service_migrations.h"

namespace {

constexpr int kMaxPassivePorts = 128;

}  // namespace

int UpdateFTPPassivePortRange(void)
{
    char value[128] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "ftplowport", value, sizeof value, 0) < 0) {
        zolt::logf(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_ZOLT_INFO, SZK_FTP_LOW_PORT) fail", "updater",
                   __LINE__, __func__);
        return -1;
    }
    const long low = strtol(value, nullptr, 10);
    char high[128] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "ftphighport", high, sizeof high, 0) < 0) {
        zolt::logf(LOG_ERR, "%s:%d(%s) SLIBFileGetKeyValue(SZF_ZOLT_INFO, SZK_FTP_HIGH_PORT) fail", "updater",
                   __LINE__, __func__);
        return -1;
    }
    // Example: low 55536 and high 55899 give 364 ports, which is over the cap, so the high port
    // becomes 55536 + 128 - 1 = 55663.
    if (strtol(high, nullptr, 10) - low + 1 <= kMaxPassivePorts) return 0;

    char newHigh[32];
    snprintf(newHigh, sizeof newHigh, "%ld", low + kMaxPassivePorts - 1);
    if (ZOLTINFOSetKeyValue("ftphighport", newHigh) < 0) {
        zolt::logf(LOG_ERR, "%s:%d(%s) ZOLTINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[%s]) fail", "updater", __LINE__,
                   __func__, newHigh);
        return -1;
    }
    return 0;
}
