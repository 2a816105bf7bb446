// The public user operations: each locks "/tmp/lock/lock_pw", opens the set, acts, and
// closes and unlocks.
#include <string.h>
#include <strings.h>

#include <functional>
#include <set>
#include <string>

#include <zolt/key_value.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "bdb/kept_set.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "account/account_lock.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "user/user_enum.h"
#include "user/user_lines.h"
#include "user/user_set_layout.h"

namespace zolt::user {

namespace {

using account::AccountLock;

// Adds the password-file lock bit to mode and leaves locking, opening with ZOLTUserDBOpen, running
// body and closing to account::withLockedSet; the result is body's result or that helper's
// failure.
template <typename Body>
int withUsers(int mode, Body body)
{
    return account::withLockedSet(SLIB_LOCK_PW | mode, ZOLTUserDBOpen, ZOLTUserDBClose, body);
}

// The lookups: the set stays open in the process between them (bdb/kept_set.h), under the
// same shared lock as any reader.
int lookUpUsers(const std::function<int(ZOLTUSERDB *)> &body)
{
    // The shared lock is taken before the kept set is used, so a lookup waits while a writer holds
    // the exclusive lock.
    AccountLock lock(SLIB_LOCK_PW | SLIB_LOCK_SH);
    if (!lock) return ZOLT_FAIL(-1, SLIB_E_LOCK, "lock request 0x%X failed", SLIB_LOCK_PW | SLIB_LOCK_SH);
    const int result = bdb::withKeptLiveSet(userSetSpec(), [&](void *set) { return body(static_cast<ZOLTUSERDB *>(set)); });
    // The body's error code is saved before unlocking, since the unlock may overwrite it, and put
    // back only when the body failed; a failed unlock turns any result into -1.
    const int code = SLIBErrorGet();
    if (!lock.release()) return ZOLT_FAIL(-1, SLIB_E_UNLOCK, "SLIBFileUnlock failed");
    if (result < 0) SLIBErrorSet(code);
    return result;
}

int getByName(const char *name, ZOLTUSER **out)
{
    if (!name || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGet: bad parameters");
    std::string key;
    // Name records are keyed by the upper-cased name, so the lookup upper-cases it first.
    if (!account::upperKey(name, key)) return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed, str=%s", name);
    return lookUpUsers([&](ZOLTUSERDB *db) { return ZOLTUserDBGet(db, key.c_str(), out); });
}

int getByUid(int uid, ZOLTUSER **out)
{
    if (!out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGetByUid: bad parameters");
    return lookUpUsers([&](ZOLTUSERDB *db) {
        std::string key;
        // The uid file maps uidKey(uid), e.g. "001026" for uid 1026, to the user's name key, which
        // then feeds the usual name lookup.
        if (!account::getText(db->pPWDUID, uidKey(uid), key)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOUSER);
        return ZOLTUserDBGet(db, key.c_str(), out);
    });
}

int getSmbPasswd(const char *name, char *lm, int cbLM, char *nt, int cbNT)
{
    // Both buffers must be exactly 33 bytes: room for a 32-character hash and its terminator.
    if (!name || !lm || !nt || cbLM != 33 || cbNT != 33)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGetSmbPasswd: bad parameters");
    std::string key;
    if (!account::upperKey(name, key)) return -1;
    return lookUpUsers([&](ZOLTUSERDB *db) {
        std::string line;
        if (!account::getText(db->pPWDSMB, key, line)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOUSER);
        const auto fields = account::splitFields(line);
        // An SMB line has seven fields, the last one empty after the trailing colon
        // formatSmbPasswd writes; hashes of 33 or more characters are refused so the copies below
        // never truncate.
        if (fields.size() != 7 || fields[2].size() >= 33 || fields[3].size() >= 33)
            return ZOLT_FAIL(-1, SLIB_E_FORMAT, "SMB password record of %s is malformed", key.c_str());
        snprintf(lm, 33, "%.*s", static_cast<int>(fields[2].size()), fields[2].data());
        snprintf(nt, 33, "%.*s", static_cast<int>(fields[3].size()), fields[3].data());
        return 0;
    });
}

// True when the user record of the enumeration walk is to be shown for mask.
bool enumerated(std::string_view key, std::string_view value, int mask, std::string &name, long &uid, long &gid)
{
    // Keys holding a backslash are domain users; the mask must carry the matching type bit.
    const bool domain = key.find('\\') != std::string_view::npos;
    if (!(mask & (domain ? ZOLT_USER_DOMAIN : ZOLT_USER_LOCAL))) return false;
    const auto fields = account::splitFields(value);
    if (fields.size() < 4) return false;
    name = fields[0];
    // A non-decimal uid or gid reads as 0, which then hides the record unless its name is root in
    // any case.
    if (!account::parseDecimal(fields[2], uid)) uid = 0;
    if (!account::parseDecimal(fields[3], gid)) gid = 0;
    if (uid == 0 && strcasecmp(name.c_str(), "root") != 0) return false;
    // Local users below ZOLT_UID_FIRST_FREE are hidden, and uid 1025 as well when guests are not
    // supported; uid -1 and domain users skip this test. Example: a local record with uid 1025 and
    // no guest support returns false.
    if (!domain && uid != -1 && (uid < ZOLT_UID_FIRST_FREE || (uid == 1025 && !ZOLTIsGuestSupported()))) return false;
    return true;
}

template <typename Visit>
int walkUsers(ZOLTUSERDB *db, int mask, Visit visit)
{
    int count = 0;
    bool failed = false;
    // Records filtered out are not counted; a visitor returning false stops the walk.
    const bool walked = account::walk(db->pPWDName, true, [&](std::string_view key, std::string_view value) {
        std::string name;
        long uid, gid;
        if (!enumerated(key, value, mask, name, uid, gid)) return true;
        if (!visit(name, uid, gid)) {
            failed = true;
            return false;
        }
        ++count;
        return true;
    });
    // A visitor failure returns -1 without setting a new code, so the visitor's own code stays.
    if (failed) return -1;
    if (!walked) return ZOLT_FAIL(-1, SLIB_E_ENUM, "user enumeration failed");
    return count;
}

}  // namespace

int pushUsers(SLIBSzList **list, int mask)
{
    // Returns the number of names pushed, in walk order, or -1.
    return withUsers(SLIB_LOCK_SH, [&](ZOLTUSERDB *db) {
        return walkUsers(db, mask, [&](const std::string &name, long, long) {
            return SLIBSzListPush(list, name.c_str()) >= 0;
        });
    });
}

namespace {

int totalUsers(int mask)
{
    // A mask with neither of its two lowest bits set is refused before any lock is taken.
    if (!(mask & 3)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserTotalNum: bad mask");
    return withUsers(SLIB_LOCK_SH, [&](ZOLTUSERDB *db) {
        return walkUsers(db, mask, [](const std::string &, long, long) { return true; });
    });
}

int localInfo(ZOLTLOCALUSERINFO **head)
{
    if (!head) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTLocalUserInfoEnum: no head");
    *head = nullptr;
    // tail always points at the link to fill next, so nodes keep the walk order.
    ZOLTLOCALUSERINFO **tail = head;
    const int count = withUsers(SLIB_LOCK_SH, [&](ZOLTUSERDB *db) {
        return walkUsers(db, ZOLT_USER_LOCAL, [&](const std::string &name, long uid, long gid) {
            auto *node = static_cast<ZOLTLOCALUSERINFO *>(calloc(1, sizeof(ZOLTLOCALUSERINFO)));
            if (node) node->szName = strdup(name.c_str());
            if (!node || !node->szName) {
                free(node);
                return ZOLT_FAIL_QUIET(false, SLIB_E_NOMEM);
            }
            node->uid = static_cast<int32_t>(uid);
            node->gid = static_cast<int32_t>(gid);
            *tail = node;
            tail = &node->pNext;
            return true;
        });
    });
    // On failure the partial list is freed, which also leaves *head null.
    if (count < 0) ZOLTLocalUserInfoFree(head);
    return count;
}

bool fieldsFit(const char *const texts[], int n)
{
    for (int i = 0; i < n; ++i)
        if (!account::fitsField(texts[i])) return false;
    return true;
}

// A record's fields joined by ":" again, with some of them replaced.
std::string withFields(std::vector<std::string_view> fields, std::initializer_list<std::pair<size_t, const char *>> changes)
{
    // fields are views into the caller's line and the new values are the caller's strings; both
    // must stay alive until the join below copies them.
    for (const auto &[index, value] : changes) fields[index] = value;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line.append(i ? ":" : "").append(fields[i]);
    return line;
}

int setPasswords(ZOLTUSER **users, const char **encrypted, const char **lm, const char **nt, int n)
{
    // An empty batch succeeds before the arguments are checked, so null arrays are accepted then.
    if (n == 0) return 0;
    if (!users || !encrypted || !lm || !nt || n < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserSetPasswd: bad parameters");
    // Every entry is checked before locking, so one oversized text refuses the whole batch with
    // nothing written; null texts pass here as empty and are skipped in the loop below.
    for (int i = 0; i < n; ++i) {
        const char *texts[] = {encrypted[i] ? encrypted[i] : "", lm[i] ? lm[i] : "", nt[i] ? nt[i] : ""};
        if (!fieldsFit(texts, 3)) return ZOLT_FAIL(-1, SLIB_E_USERREC, "password texts of entry %d do not fit a field", i);
    }
    // The account signal after this block is sent whether or not the update succeeded; the set is
    // marked unsaved before any record changes.
    const int result = withUsers(SLIB_LOCK_EX, [&](ZOLTUSERDB *db) {
        if (!account::markUnsaved(userSetSpec(), db)) return -1;
        int changed = 0;
        for (int i = 0; i < n; ++i) {
            if (!users[i] || !users[i]->szName || !encrypted[i] || !lm[i] || !nt[i]) continue;
            std::string key, line;
            if (!account::upperKey(users[i]->szName, key))
                return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed [%s]", users[i]->szName);
            // A user with no shadow record is logged and skipped and does not count as changed.
            if (!account::getText(db->pPWDShadow, key, line)) {
                zolt::logf(LOG_NOTICE, "%s:%d ZOLTBDbGet pPWDShadow [%s] failed. zolterr=0x%04X", __FILE_NAME__, __LINE__,
                           key.c_str(), SLIBErrorGet());
                continue;
            }
            auto f = account::splitFields(line);
            if (f.size() != 9) continue;
            // Only the password field changes: ages, warning, inactivity, expiry and the
            // flag stay as they are.
            const std::string shadow = withFields(f, {{1, encrypted[i]}});
            if (!account::noteChanged(db->pPWDName, key) || !account::setText(db->pPWDShadow, key, shadow))
                return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDShadow failed. zolterr=0x%04X", SLIBErrorGet());
            // The user counts as changed once the shadow line is stored, even if its SMB record is
            // then missing or malformed.
            ++changed;
            if (!account::getText(db->pPWDSMB, key, line)) {
                zolt::logf(LOG_NOTICE, "%s:%d ZOLTBDbGet pPWDSMB [%s] failed. zolterr=0x%04X", __FILE_NAME__, __LINE__,
                           key.c_str(), SLIBErrorGet());
                continue;
            }
            f = account::splitFields(line);
            if (f.size() != 7) continue;
            const std::string smb = withFields(f, {{2, lm[i]}, {3, nt[i]}});
            if (!account::setText(db->pPWDSMB, key, smb))
                return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pPWDSMB failed. zolterr=0x%04X", SLIBErrorGet());
        }
        // The files are dumped only when at least one user changed.
        if (changed > 0 && ZOLTUserDBDump(db) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTUserDBDump failed. zolterr=0x%04X", SLIBErrorGet());
        return 0;
    });
    (void)ZOLTNotifyScemd(ZOLT_SCEMD_ACCOUNT_SIGNAL);
    return result;
}

}  // namespace

}  // namespace zolt::user

using namespace zolt::user;

extern "C" int ZOLTUserGet(const char *szName, ZOLTUSER **ppUser)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return getByName(szName, ppUser); });
}

extern "C" int ZOLTUserGetByUid(int iUid, ZOLTUSER **ppUser)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return getByUid(iUid, ppUser); });
}

extern "C" int ZOLTUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT, int cbNT)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return getSmbPasswd(szName, szLM, cbLM, szNT, cbNT); });
}

extern "C" int ZOLTUserSetPasswd(ZOLTUSER **ppUsers, const char **pszEncrypted, const char **pszLM, const char **pszNT,
                                 int nUsers)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return setPasswords(ppUsers, pszEncrypted, pszLM, pszNT, nUsers); });
}

extern "C" int ZOLTUserTotalNum(int iMask)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return totalUsers(iMask); });
}

extern "C" int ZOLTLocalUserInfoEnum(ZOLTLOCALUSERINFO **ppHead)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return localInfo(ppHead); });
}

extern "C" void ZOLTLocalUserInfoFree(ZOLTLOCALUSERINFO **ppHead)
{
    if (!ppHead) return;
    // Each node is unlinked before it is freed, so *ppHead ends null.
    while (ZOLTLOCALUSERINFO *node = *ppHead) {
        *ppHead = node->pNext;
        free(node->szName);
        free(node);
    }
}
