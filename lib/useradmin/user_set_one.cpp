// Writing one user of an administration call into the open user set: a new user, or an
// update, change of letter case or rename of an existing one (recorded in the rename map).
#include <string.h>

#include <string>

#include <zolt/unicode.h>
#include <zolt/user_admin.h>

#include "common/c_boundary.h"
#include "account/account_file.h"
#include "account/cache_value.h"
#include "user/user_set_layout.h"
#include "useradmin/home_folder.h"

namespace zolt::useradmin {

namespace {

// Logs at notice level and records code: a user the caller asked for that cannot be written.
int refuse(int code, const char *file, int line, const char *format, const char *name)
{
    SLIBErrorSetAt(code, file, line);
    char what[600];
    snprintf(what, sizeof what, format, name);
    logf(LOG_NOTICE, "%s:%d %s", file, line, what);
    return -1;
}
#define REFUSE(code, fmt, name) refuse((code), __FILE_NAME__, __LINE__, (fmt), (name))

// The upper-cased key of the record's name; false (logged as a bad name) when it has none
// or names no folder of its own under the homes directory.
bool newKey(const ZOLTUSER *user, std::string &key)
{
    const char *name = user->szName ? user->szName : "";
    if (!isHomeName(name) || !account::upperKey(name, key) || key.empty()) {
        REFUSE(SLIB_E_USERREC, "pUser->szName[%s] is BAD.", name);
        return false;
    }
    return true;
}

bool exists(ZOLTUSERDB *db, const std::string &key)
{
    return ZOLTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

int setNew(ZOLTUSERDB *db, ZOLTUSER *user)
{
    if (!db || !user) return ZOLT_FAIL(-1, SLIB_E_PARAM, "UserSetNew: bad parameters");
    std::string key;
    if (!newKey(user, key)) return -1;
    if (exists(db, key)) return ZOLT_FAIL(-1, SLIB_E_USEREXIST, "pUser->szName[%s] is EXIST.", user->szName);
    if (user->gid == -1) user->gid = ZOLT_DEFAULT_GID;
    const bool chooseUid = user->uid == -1;
    if (chooseUid) {
        const int uid = ZOLTUserGetFreeUid(db);
        if (uid < 0) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTUserGetFreeUid failed. ZoltErr=[0x%04X]", SLIBErrorGet());
        user->uid = uid;
    }
    if (ZOLTUserDBSet(db, nullptr, 0, user) != 0) {
        if (chooseUid) user->uid = -1;
        return -1;
    }
    if (chooseUid) {
        const int32_t current = user->uid;
        if (ZOLTBDbSet(db->pPWDUID, user::kCurrentUidKey.data(), static_cast<int>(user::kCurrentUidKey.size()), &current,
                       sizeof current) != 0)
            return ZOLT_FAIL(-1, SLIB_E_DBPUT, "storing %s failed", user::kCurrentUidKey.data());
    }
    return 0;
}

int setUpdate(ZOLTUSERDB *db, const char *oldName, ZOLTUSER *user, SLIBSzHash **map)
{
    if (!db || !oldName || !user || !map || !*map) return ZOLT_FAIL(-1, SLIB_E_PARAM, "UserSetUpdate: bad parameters");
    std::string key, oldKey;
    if (!newKey(user, key)) return -1;
    if (SLIBUnicodeUTF8StrCaseCmp(oldName, user->szName) != 0) {
        if (exists(db, key)) return ZOLT_FAIL(-1, SLIB_E_USEREXIST, "pUser->szName[%s] is EXIST.", user->szName);
    } else if (!exists(db, key)) {
        return ZOLT_FAIL(-1, SLIB_E_NOUSER, "szOldName=[%s] is NOT EXIST.", oldName);
    }
    if (!account::upperKey(oldName, oldKey))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper [%s] failed.", oldName);
    if (SzSLIBSzHashGetValue(*map, oldKey.c_str())) return REFUSE(SLIB_E_PARAM, "Duplicated key:[%s]", oldKey.c_str());
    ZOLTUSER *stored = nullptr;
    const int got = ZOLTUserDBGet(db, oldKey.c_str(), &stored);
    const int storedUid = got == 0 ? stored->uid : -1;
    free(stored);
    if (got != 0) return ZOLT_FAIL(-1, SLIB_E_NOUSER, "szOldName=[%s] is NOT EXIST.", oldName);
    if (user->gid == -1) user->gid = ZOLT_DEFAULT_GID;
    if (user->uid == -1) user->uid = storedUid;
    if (ZOLTUserDBSet(db, oldKey.c_str(), static_cast<int>(oldKey.size()), user) != 0) return -1;
    // Only a user actually written is renamed in the share and group lists.
    if (SLIBSzHashSetValue(map, oldKey.c_str(), user->szName) < 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "HashSetValue failed.");
    return 0;
}

}  // namespace

}  // namespace zolt::useradmin

extern "C" int UserSetNew(ZOLTUSERDB *pUserDb, ZOLTUSER *pUser)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::useradmin::setNew(pUserDb, pUser); });
}

extern "C" int UserSetUpdate(ZOLTUSERDB *pUserDb, const char *szOldName, ZOLTUSER *pUser, SLIBSzHash **ppRenameMap)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::useradmin::setUpdate(pUserDb, szOldName, pUser, ppRenameMap); });
}
