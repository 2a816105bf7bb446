// The control records of a cache file: sync time, deprecated flag and the load time of the
// domain accounts, each a 4-byte integer in the host's byte order.
#include <cstdlib>
#include <cstring>
#include <time.h>

#include "bdb/cache_file.h"
#include "common/fail.h"

namespace {

int storeInt(ZOLTBDB *db, const char *key, unsigned cbKey, int32_t value)
{
    if (!db) return ZOLT_FAIL(-1, SLIB_E_PARAM, "no cache file handle");
    return ZOLTBDbSet(db, key, cbKey, &value, sizeof value);
}

// Reads a 4-byte control value; a value of another size is a damaged record.
int loadInt(ZOLTBDB *db, const char *key, unsigned cbKey, int32_t *out)
{
    if (!db || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "no cache file handle");
    // buf starts null with cb 0, so ZOLTBDbGet hands back a buffer of its own. The single free at
    // the end covers the found, wrong-size and failed paths, and is a no-op when the get left buf
    // null.
    void *buf = nullptr;
    unsigned cb = 0;
    int result = ZOLTBDbGet(db, key, cbKey, &buf, &cb);
    if (result == 0) {
        // On a size mismatch *out is left untouched and the caller gets -1, so a damaged record
        // never yields a partial value.
        if (cb == sizeof(int32_t))
            std::memcpy(out, buf, sizeof(int32_t));
        else
            result = ZOLT_FAIL(-1, SLIB_E_DBGET, "control record %s holds %u bytes, not 4", key, cb);
    }
    std::free(buf);
    return result;
}

}  // namespace

extern "C" int ZOLTBDbConfSyncTimeSet(ZOLTBDB *pBdb, int32_t iTime)
{
    return storeInt(pBdb, ZOLT_BDB_KEY_SYNC_TIME, ZOLT_BDB_KEY_SYNC_TIME_LEN, iTime);
}

extern "C" int ZOLTBDbConfSyncTimeGet(ZOLTBDB *pBdb, int32_t *pTime)
{
    return loadInt(pBdb, ZOLT_BDB_KEY_SYNC_TIME, ZOLT_BDB_KEY_SYNC_TIME_LEN, pTime);
}

extern "C" int ZOLTBDbIsNeedToRebuild(ZOLTBDB *pBdb, int32_t iMtime)
{
    int32_t stored = 0;
    // Any read failure, a missing record included, gives -1 rather than 1. Otherwise any
    // difference counts as stale: stored 100 against iMtime 150 gives 1, and so does stored 150
    // against 100.
    if (ZOLTBDbConfSyncTimeGet(pBdb, &stored) != 0) return -1;
    return stored == iMtime ? 0 : 1;
}

extern "C" int ZOLTBDbDeprecatedSet(ZOLTBDB *pBdb, int32_t fDeprecated)
{
    return storeInt(pBdb, ZOLT_BDB_KEY_DEPRECATED, ZOLT_BDB_KEY_DEPRECATED_LEN, fDeprecated);
}

extern "C" int ZOLTBDbDeprecatedGet(ZOLTBDB *pBdb)
{
    int32_t flag = 0;
    // The stored integer comes back as it is, so any nonzero value reads as set.
    if (loadInt(pBdb, ZOLT_BDB_KEY_DEPRECATED, ZOLT_BDB_KEY_DEPRECATED_LEN, &flag) != 0) return -1;
    return flag;
}

extern "C" int ZOLTBDbDomainExpireTimeSet(ZOLTBDB *pBdb)
{
    // The current time is cut to 32 bits before it is stored.
    return storeInt(pBdb, ZOLT_BDB_KEY_EXPIRE_TIME, ZOLT_BDB_KEY_EXPIRE_TIME_LEN, static_cast<int32_t>(time(nullptr)));
}

extern "C" int ZOLTBDbDomainExpireTimeGet(ZOLTBDB *pBdb, int32_t *pTime)
{
    return loadInt(pBdb, ZOLT_BDB_KEY_EXPIRE_TIME, ZOLT_BDB_KEY_EXPIRE_TIME_LEN, pTime);
}

extern "C" int ZOLTBDbDomainIsNeedToRebuild(ZOLTBDB *pBdb)
{
    if (!pBdb) return ZOLT_FAIL(0, SLIB_E_PARAM, "no cache file handle");
    int32_t loaded = 0;
    // A missing record means the accounts were never loaded, so rebuild (1). Any other read
    // failure answers 0 and leaves the cache as it is.
    if (ZOLTBDbDomainExpireTimeGet(pBdb, &loaded) != 0) return SLIBErrorGet() == SLIB_E_NOTFOUND ? 1 : 0;
    // The subtraction is done in unsigned 32-bit arithmetic. Loaded 100 and now 250 gives age 150.
    // A load time ahead of the clock (now 100, loaded 250) wraps to 2^32-150, which exceeds any
    // limit and forces a rebuild.
    const uint32_t age = static_cast<uint32_t>(static_cast<int32_t>(time(nullptr))) - static_cast<uint32_t>(loaded);
    return age > ZOLT_BDB_DOMAIN_EXPIRE_SECONDS ? 1 : 0;
}
