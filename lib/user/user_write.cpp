// Writing a user into the cache: the five records of a new, updated or renamed user.
#include <string.h>
#include <time.h>

#include <string>

#include <zolt/crypt.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/account_file.h"
#include "account/account_name.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "account/one_id_each.h"
#include "user/user_delete.h"
#include "user/user_lines.h"
#include "user/user_set_layout.h"

namespace zolt::user {

namespace {

// Texts of a record that reach a line of the account files whole: none may add a field
// or a line there (the description may hold colons, which are encoded).
bool fitsFiles(const ZOLTUSER &user)
{
    // The description is checked as a whole line since its colons are encoded later; home, shell
    // and mail each go into a single field.
    return account::fitsLine(user.szDesc ? user.szDesc : "") && account::fitsField(user.szHome ? user.szHome : "") &&
           account::fitsField(user.szShell ? user.szShell : "") && account::fitsField(user.szMail ? user.szMail : "");
}

// What the new records take over from the user being replaced: uid, encrypted password and, when
// its SMB record was well-formed, the LM and NT hashes.
struct OldUser {
    bool present = false;
    long uid = -1;
    std::string encrypted;
    bool smbValid = false;
    std::string lm, nt;
};

// Reads and removes the user under oldKey; inPlace is set for a system account updated
// under its own name, whose uid record stays.
int takeOldUser(ZOLTUSERDB *db, const char *oldKey, const std::string &newKey, OldUser &old, bool &inPlace,
                account::OneIdEachHold &ids)
{
    ZOLTUSER *record = nullptr;
    // The record is freed on both paths; only its password and uid are kept.
    const int got = ZOLTUserDBGet(db, oldKey, &record);
    if (got == 0) {
        old.encrypted = record->szPasswd;
        old.uid = record->uid;
    }
    free(record);
    if (got != 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOUSER);
    old.present = true;
    std::string smb;
    // A missing SMB record is allowed; a malformed one fails the update.
    if (account::getText(db->pPWDSMB, oldKey, smb)) {
        const auto fields = account::splitFields(smb);
        if (fields.size() != 7) return ZOLT_FAIL(-1, SLIB_E_FORMAT, "SMB password record of %s is malformed", oldKey);
        old.smbValid = true;
        old.lm = fields[2];
        old.nt = fields[3];
    }
    // The uid hold begins before the delete, which runs with inWrite so that setUser ends the hold
    // itself.
    if (!ids.begin(db->pPWDUID)) return -1;
    if (deleteUser(db, oldKey, true) == 0) return 0;
    // Only a system account updated under its unchanged key goes on in place; renaming one fails.
    if (SLIBErrorGet() == SLIB_E_USERSYS && newKey == oldKey) {
        inPlace = true;
        return 0;
    }
    return -1;
}

int setUser(ZOLTUSERDB *db, const char *oldKey, int cbOldKey, ZOLTUSER *user)
{
    if (!db || !user || !user->szName) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBSet: bad parameters");
    if (!ZOLTUserIsValidName(user->szName) || !fitsFiles(*user))
        return ZOLT_FAIL(-1, SLIB_E_USERREC, "user record [%s] is not valid", user->szName);
    // Domain users are not written here; -1 comes back with no error code set.
    if (strchr(user->szName, '\\')) return -1;
    std::string key;
    if (!account::upperKey(user->szName, key))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed [%s]", user->szName);

    // A positive cbOldKey bounds the old key; otherwise it is read to its terminator. It is
    // compared with the upper-cased new name, so an equal key means no rename.
    const std::string oldKeyText =
        oldKey ? std::string(oldKey, cbOldKey > 0 ? strnlen(oldKey, static_cast<size_t>(cbOldKey)) : strlen(oldKey)) : "";
    // Name acceptance is checked only for a new user or a changed name.
    if ((!oldKey || oldKeyText != key) && !account::acceptsNewName(user->szName, SLIB_E_USERREC)) return -1;

    // Both the new and the old key are noted, so the dump covers the removed record too.
    if (!account::markUnsaved(userSetSpec(), db) || !account::noteChanged(db->pPWDName, key) ||
        (oldKey && oldKeyText != key && !account::noteChanged(db->pPWDName, oldKeyText)))
        return -1;
    account::OneIdEachHold ids;
    OldUser old;
    bool inPlace = false;
    if (oldKey) {
        // A rename onto another user's name would overwrite that user.
        if (oldKeyText != key && ZOLTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1)
            return ZOLT_FAIL_QUIET(-1, SLIB_E_USEREXIST);
        if (takeOldUser(db, oldKeyText.c_str(), key, old, inPlace, ids) != 0) return -1;
    } else if (ZOLTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1) {
        return ZOLT_FAIL_QUIET(-1, SLIB_E_USEREXIST);
    } else if (!ids.begin(db->pPWDUID)) {
        return -1;
    }

    const std::string name = user->szName;
    // An empty home becomes ZOLT_HOMES_DIR plus "/" and the name; 524 bytes or more are refused.
    const std::string home = user->szHome && *user->szHome ? user->szHome : std::string(ZOLT_HOMES_DIR) + "/" + name;
    if (home.size() >= 524) return ZOLT_FAIL(-1, SLIB_E_USERREC, "home of %s too long", name.c_str());
    const std::string shell = user->szShell && *user->szShell ? user->szShell : "/bin/csh";
    const std::string password = user->szPasswd ? user->szPasswd : "";
    // A gid of -1 means the default group.
    const long gid = user->gid == -1 ? ZOLT_DEFAULT_GID : user->gid;
    const std::string desc = encodeColons(user->szDesc ? user->szDesc : "");

    if (!account::setText(db->pPWDName, key, formatPasswd(name, user->uid, gid, desc, home, shell)))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDName %s failed. zolterr=0x%04X", key.c_str(), SLIBErrorGet());
    if (!inPlace && !account::setText(db->pPWDUID, uidKey(user->uid), key))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDUID failed. zolterr=0x%04X", SLIBErrorGet());
    if (!account::setText(db->pPWDZoltser, key, formatUserConf(name, user->iPrivilege, user->szMail ? user->szMail : "")))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDZoltser failed. zolterr=0x%04X", SLIBErrorGet());

    std::string encrypted;
    bool changed = true;
    // A password equal to the stored encrypted text is taken as unchanged and kept as is;
    // otherwise it is encrypted, passing the old encrypted text, or "" for a new user.
    if (old.present && password == old.encrypted) {
        encrypted = old.encrypted;
        changed = false;
    } else {
        const char *result = SzSDKIWrapMD5Encrypt(password.c_str(), old.present ? old.encrypted.c_str() : "");
        if (!result) return ZOLT_FAIL(-1, SLIBErrorGet(), "SzSDKIWrapMD5Encrypt failed. zolterr=0x%04X", SLIBErrorGet());
        encrypted = result;
    }
    const time_t now = time(nullptr);
    // lastChange is in whole days since the epoch: a time of 172800 seconds gives day 2.
    if (!account::setText(db->pPWDShadow, key,
                          formatShadow(name, encrypted, now / 86400, user->iCannotChangePasswd == 1, user->iExpire)))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDShadow failed. zolterr=0x%04X", SLIBErrorGet());

    std::string lm = old.lm, nt = old.nt;
    // The LM and NT hashes are recomputed when the password changed or there was no usable old SMB
    // record; otherwise the old ones are kept.
    if (!old.smbValid || changed) {
        char lmText[33] = {}, ntText[33] = {};
        UserSmbLMHashHex(password.c_str(), lmText);
        UserSmbNTHashHex(password.c_str(), ntText);
        lm = lmText;
        nt = ntText;
    }
    if (!account::setText(db->pPWDSMB, key, formatSmbPasswd(name, user->uid, lm, nt, static_cast<long>(now))))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDSMB failed. zolterr=0x%04X", SLIBErrorGet());
    // An account updated in place keeps its uid record: under its own uid only when that
    // did not change.
    if ((!inPlace || user->uid == old.uid) && !ids.end())
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDUID failed. zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace

}  // namespace zolt::user

extern "C" int ZOLTUserDBSet(ZOLTUSERDB *pUserDb, const char *szOldKey, int cbOldKey, ZOLTUSER *pUser)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::setUser(pUserDb, szOldKey, cbOldKey, pUser); });
}

extern "C" int ZOLTUserDBPack(const ZOLTUSER *pUser, char *szBuf, int cbBuf)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pUser || !pUser->szName || !szBuf || cbBuf <= 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBPack: bad parameters");
        // Writes the passwd line without the colon encoding setUser applies, and returns its
        // length including the terminator.
        const std::string line = zolt::user::formatPasswd(pUser->szName, pUser->uid, pUser->gid, pUser->szDesc ? pUser->szDesc : "",
                                                          pUser->szHome ? pUser->szHome : "", pUser->szShell ? pUser->szShell : "");
        if (line.size() + 1 > static_cast<size_t>(cbBuf)) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "passwd line does not fit");
        memcpy(szBuf, line.c_str(), line.size() + 1);
        return static_cast<int>(line.size() + 1);
    });
}
