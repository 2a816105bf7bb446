// The auto-block settings in "/etc/zoltinfo.conf", read and written under the settings
// file's lock.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "string/sz_owner.h"

namespace {

// The four keys read from and written to the settings file; their text must match what is stored
// there.
constexpr char kAttempts[] = "autoblock_attempts";
constexpr char kAttemptMin[] = "autoblock_attempt_min";
constexpr char kExpireDay[] = "autoblock_expriedday";  // spelled so on every device
constexpr char kNotify[] = "autoblock_notify";
constexpr int kLockSeconds = 5;
// Block size given to every list and hash allocation here.
constexpr int kBlockSize = 512;

// Releases the settings file's lock when the scope ends.
struct SettingsLock {
    // The unlock result is dropped; an instance is made only after ErrSLIBFileLock succeeded, so
    // it never releases a lock this scope did not take.
    ~SettingsLock() { (void)SLIBFileUnlock(SLIB_LOCK_ZOLTINFO); }
};

int outOfMemory(const char *module, int line)
{
    zolt::logf(LOG_ERR, "%s:%d Out of memory!!", module, line);
    return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
}

int lockFailed(const char *module, int line)
{
    zolt::logf(LOG_ERR, "%s:%d ErrSLIBFileLock() failed!! file=[%s], zolterr=[0x%04X]", module, line,
               SLIB_ZOLTINFO_CONF, SLIBErrorGet());
    return -1;
}

// A missing key reads as 0, and so does text atoi cannot parse, such as "abc".
int numberOf(const SLIBSzHash *hash, const char *key)
{
    const char *value = SzSLIBSzHashGetValue(hash, key);
    return value ? atoi(value) : 0;
}

// Reads the four settings under a shared lock of the settings file; the key list and hash are
// built before the lock, so no allocation happens while it is held.
int confGet(ZOLTAUTOBLOCKCONF *conf)
{
    static constexpr char module[] = "autoblock_conf_get";
    if (!conf) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::SzListOwner keys(PslSLIBSzListAlloc(kBlockSize));
    zolt::SzHashOwner values(PshSLIBSzHashAlloc(kBlockSize));
    if (!keys || !values) return outOfMemory(module, __LINE__);
    for (const char *key : {kAttempts, kAttemptMin, kExpireDay, kNotify}) {
        if (SLIBSzListPush(keys.addr(), key) < 0) return outOfMemory(module, __LINE__);
    }
    if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, kLockSeconds) != 0) return lockFailed(module, __LINE__);
    SettingsLock lock;
    if (SLIBFileGetKeys(SLIB_ZOLTINFO_CONF, keys.get(), values.addr(), "=") < 0) {
        zolt::logf(LOG_ERR, "%s:%d SLIBFileGetKeys() failed!! szFile=[%s], zolterr=[0x%04X]", module, __LINE__,
                   SLIB_ZOLTINFO_CONF, SLIBErrorGet());
        return -1;
    }
    conf->iAttempts = numberOf(values.get(), kAttempts);
    conf->iAttemptMin = numberOf(values.get(), kAttemptMin);
    conf->iExpireDay = numberOf(values.get(), kExpireDay);
    const char *notify = SzSLIBSzHashGetValue(values.get(), kNotify);
    // Only the exact text "yes" turns notification on; a missing key, "no" or "Yes" all give 0.
    conf->iNotify = notify && strcmp(notify, "yes") == 0 ? 1 : 0;
    return 0;
}

// Puts key=number into changes when it differs from the stored number.
bool putChanged(SLIBSzHash **changes, const char *key, int wanted, int stored)
{
    // Unchanged values stay out of changes, so only differing keys are written; wanted 5 against
    // stored 5 adds nothing.
    if (wanted == stored) return true;
    char text[32];
    snprintf(text, sizeof text, "%d", wanted);
    return SLIBSzHashSetValue(changes, key, text) >= 0;
}

// Writes only the settings that differ from the stored ones. The stored ones are read through
// ZOLTAutoBlockConfGet, whose shared lock is let go before the exclusive one is taken here. The
// changes are then written and the services told.
int confSet(const ZOLTAUTOBLOCKCONF *conf)
{
    static constexpr char module[] = "autoblock_conf_set";
    if (!conf) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::SzHashOwner changes(PshSLIBSzHashAlloc(kBlockSize));
    if (!changes) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    ZOLTAUTOBLOCKCONF stored{};
    if (ZOLTAutoBlockConfGet(&stored) != 0) {
        zolt::logf(LOG_ERR,
                   "%s:%d Fail to get original auto block configuration from /etc/zoltinfo.conf, zolterr=[0x%04X]",
                   module, __LINE__, SLIBErrorGet());
        return -1;
    }
    // Notification is compared as a truth value, so wanted 2 against stored 1 is no change; when
    // it does differ, it is written as "yes" or "no".
    const bool ok = putChanged(changes.addr(), kAttempts, conf->iAttempts, stored.iAttempts) &&
                    putChanged(changes.addr(), kAttemptMin, conf->iAttemptMin, stored.iAttemptMin) &&
                    putChanged(changes.addr(), kExpireDay, conf->iExpireDay, stored.iExpireDay) &&
                    ((conf->iNotify != 0) == (stored.iNotify != 0) ||
                     SLIBSzHashSetValue(changes.addr(), kNotify, conf->iNotify ? "yes" : "no") >= 0);
    if (!ok) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);

    if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, kLockSeconds) != 0) return lockFailed(module, __LINE__);
    SettingsLock lock;
    // With nothing changed the file is left untouched, yet the services are still told below.
    if (changes->nItem > 0 &&
        SLIBFileSetKeys(SLIB_ZOLTINFO_CONF, changes.get(), nullptr, SLIB_KV_FORMAT_ZOLTINFO) < 0) {
        zolt::logf(LOG_ERR, "%s:%d SLIBFileSetKeys() failed!! szFile=[%s], zolterr=[0x%04X]", module, __LINE__,
                   SLIB_ZOLTINFO_CONF, SLIBErrorGet());
        return -1;
    }
    (void)AutoBlockServicesHup();
    return 0;
}

}  // namespace

extern "C" int ZOLTAutoBlockConfGet(ZOLTAUTOBLOCKCONF *pConf)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return confGet(pConf); });
}

extern "C" int ZOLTAutoBlockConfSet(const ZOLTAUTOBLOCKCONF *pConf)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return confSet(pConf); });
}
