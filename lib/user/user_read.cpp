// Reading users from the cache: records, existence, free uids; and deleting.
#include <string.h>
#include <strings.h>

#include <string>

#include <zolt/key_value.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/cache_value.h"
#include "account/one_id_each.h"
#include "account/dump_notes.h"
#include "user/user_delete.h"
#include "user/user_lines.h"
#include "user/user_set_layout.h"

namespace zolt::user {

namespace {

bool setOpen(const ZOLTUSERDB *db)
{
    // All five cache files must be open; every entry point below checks this first.
    return db && db->pPWDName && db->pPWDUID && db->pPWDSMB && db->pPWDZoltser && db->pPWDShadow;
}

int getUser(ZOLTUSERDB *db, const char *key, ZOLTUSER **out)
{
    if (!setOpen(db) || !key || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBGet: bad parameters");
    std::string value;
    if (!account::getText(db->pPWDName, key, value)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOUSER);
    PasswdFields pw;
    if (!parsePasswd(value, pw)) return ZOLT_FAIL(-1, SLIBErrorGet(), "passwd record of %s is malformed", key);
    const std::string desc = decodeColons(pw.desc);
    // A name with a backslash is a domain user, built from its passwd record alone with an empty
    // password and privilege 3, without reading the shadow or user file.
    if (pw.name.find('\\') != std::string::npos) {
        if (ZOLTUserAlloc(out, pw.name.c_str(), "", static_cast<int>(pw.uid), static_cast<int>(pw.gid), desc.c_str(),
                          pw.home.c_str(), pw.shell.c_str(), nullptr) != 0)
            return -1;
        (*out)->iPrivilege = 3;
        return 0;
    }
    ShadowFields shadow;
    std::string shadowLine;
    if (!account::getText(db->pPWDShadow, key, shadowLine)) return ZOLT_FAIL(-1, SLIB_E_NOUSER, "no shadow record of %s", key);
    if (!parseShadow(shadowLine, shadow)) return ZOLT_FAIL(-1, SLIB_E_FORMAT, "shadow record of %s is malformed", key);
    int privilege = 0;
    std::string mail;
    bool hasMail = false;
    // The key "admin", in any case, gets privilege 31 and no mail whatever the user file holds.
    if (strcasecmp(key, "admin") == 0) {
        privilege = 31;
    } else {
        std::string conf;
        // A missing user-file record (SLIB_E_NOTFOUND) leaves privilege 0 and no mail; any other
        // read failure fails the lookup.
        if (account::getText(db->pPWDZoltser, key, conf)) {
            if (!parseUserConf(conf, privilege, mail, hasMail))
                return ZOLT_FAIL(-1, SLIB_E_FORMAT, "user record of %s is malformed", key);
        } else if (SLIBErrorGet() != SLIB_E_NOTFOUND) {
            return -1;
        }
    }
    // The account cannot change its password when its minimum age reaches its maximum, as
    // formatShadow writes it (100000 against 99999).
    if (ZOLTUserAlloc(out, pw.name.c_str(), shadow.password.c_str(), static_cast<int>(pw.uid), static_cast<int>(pw.gid),
                      desc.c_str(), pw.home.c_str(), pw.shell.c_str(), hasMail ? mail.c_str() : nullptr) != 0)
        return -1;
    (*out)->iExpire = static_cast<int32_t>(shadow.expire);
    (*out)->iCannotChangePasswd = shadow.minAge >= shadow.maxAge ? 1 : 0;
    (*out)->iPrivilege = privilege;
    return 0;
}

int checkExists(ZOLTUSERDB *db, const char *key, int cbKey, char *name, int cbName)
{
    // Failures return 0, the same as "not found"; the key is taken by length and need not end with
    // a terminator.
    if (!setOpen(db) || !key || cbKey < 0) return ZOLT_FAIL(0, SLIB_E_PARAM, "ZOLTUserDBCheckExists: bad parameters");
    return account::copyRecordName(db->pPWDName, std::string_view(key, static_cast<size_t>(cbKey)), name, cbName,
                                   SLIB_E_NOUSER);
}

int freeUid(ZOLTUSERDB *db)
{
    if (!setOpen(db)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGetFreeUid: set not open");
    // Delegates to account::freeId over the uid file within
    // ZOLT_UID_FIRST_FREE..ZOLT_UID_LAST_FREE, with kCurrentUidKey and uidKey, failing with
    // SLIB_E_NOUID.
    return account::freeId(db->pPWDUID, kCurrentUidKey, ZOLT_UID_FIRST_FREE, ZOLT_UID_LAST_FREE, uidKey, SLIB_E_NOUID);
}

}  // namespace

int deleteUser(ZOLTUSERDB *db, const char *key, bool inWrite)
{
    if (!setOpen(db) || !key) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBDelete: bad parameters");
    // Domain users are not deleted here; -1 comes back without an error code being set.
    if (strchr(key, '\\')) return -1;
    std::string value;
    if (!account::getText(db->pPWDName, key, value)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOUSER);
    PasswdFields pw;
    if (!parsePasswd(value, pw)) return ZOLT_FAIL(-1, SLIB_E_FORMAT, "passwd record of %s is malformed", key);
    // System accounts, up to uid 1024, or 1025 when guests are supported, fail with
    // SLIB_E_USERSYS, which takeOldUser reads to update such an account in place.
    if (pw.uid <= (ZOLTIsGuestSupported() ? 1025 : 1024)) return ZOLT_FAIL_QUIET(-1, SLIB_E_USERSYS);
    account::OneIdEachHold ids;
    // With inWrite the caller has already marked the set unsaved, noted the change and begun the
    // uid hold, and ends that hold itself; alone, the delete does all of it. The uid entry goes
    // first, then the record in each of the four name-keyed files.
    if ((!inWrite && (!account::markUnsaved(userSetSpec(), db) || !account::noteChanged(db->pPWDName, key) ||
                      !ids.begin(db->pPWDUID))) ||
        !account::deleteIdEntry(db->pPWDUID, uidKey(pw.uid), key))
        return -1;
    for (ZOLTBDB *file : {db->pPWDName, db->pPWDSMB, db->pPWDZoltser, db->pPWDShadow})
        if (!account::deleteText(file, key)) return -1;
    return inWrite || ids.end() ? 0 : -1;
}

}  // namespace zolt::user

extern "C" int ZOLTUserDBGet(ZOLTUSERDB *pUserDb, const char *szKey, ZOLTUSER **ppUser)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::getUser(pUserDb, szKey, ppUser); });
}

extern "C" int ZOLTUserDBCheckExists(ZOLTUSERDB *pUserDb, const char *szKey, int cbKey, char *szName, int cbName)
{
    return ZOLT_C_BOUNDARY(0, [&] { return zolt::user::checkExists(pUserDb, szKey, cbKey, szName, cbName); });
}

extern "C" int ZOLTUserDBDelete(ZOLTUSERDB *pUserDb, const char *szKey)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::deleteUser(pUserDb, szKey, false); });
}

extern "C" int ZOLTUserGetFreeUid(ZOLTUSERDB *pUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::freeUid(pUserDb); });
}
