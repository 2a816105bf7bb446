// The public group lookup.
#include <string>

#include <zolt/group.h>

#include "account/account_file.h"
#include "account/account_lock.h"
#include "account/cache_value.h"
#include "common/c_boundary.h"

namespace zolt::group {

namespace {

// Upper-cases the name into the lookup key, then, under a shared group lock with the set opened
// around the call, reads the stored line under that key and unpacks it into *out; 0 on success, -1
// with the error set otherwise.
int getGroup(const char *name, ZOLTGROUP **out)
{
    if (!name || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupGet: bad parameters");
    std::string key;
    if (!account::upperKey(name, key, 129)) return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed, str=%s.", name);
    return account::withLockedSet(SLIB_LOCK_GR | SLIB_LOCK_SH, ZOLTGroupDBOpen, ZOLTGroupDBClose, [&](ZOLTGROUPDB *db) {
        std::string value;
        // A name with no stored line fails quietly as SLIB_E_NOGROUP rather than being logged.
        if (!account::getText(db->pGRPName, key, value)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
        if (ZOLTGroupDBUnpack(value.c_str(), out) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBUnpack failed. zolterr=0x%04X", SLIBErrorGet());
        return 0;
    });
}

}  // namespace

}  // namespace zolt::group

using namespace zolt::group;

extern "C" int ZOLTGroupGet(const char *szName, ZOLTGROUP **ppGroup)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return getGroup(szName, ppGroup); });
}
