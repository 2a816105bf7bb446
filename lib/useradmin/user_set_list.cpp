// Creating, updating and renaming a list of users under one hold of the user, group and
// share locks, with one write-back of the account files, then every side effect.
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <zolt/download.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/user_admin.h>

#include "common/c_boundary.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "account/account_lock.h"
#include "useradmin/followups.h"
#include "useradmin/home_folder.h"
#include "useradmin/rename_lists.h"
#include "useradmin/stale_listings.h"

namespace zolt::useradmin {

namespace {

using UserSet = std::unique_ptr<ZOLTUSERDB, void (*)(ZOLTUSERDB *)>;
using GroupSet = std::unique_ptr<ZOLTGROUPDB, void (*)(ZOLTGROUPDB *)>;
using ShareSet = std::unique_ptr<ZOLTSHAREDB, void (*)(ZOLTSHAREDB *)>;

// The sets one call works on. The group and share sets, needed for renames only, are opened
// first, while every user is still as the lists know it: a build of either drops the names
// of users that do not exist, and must not run between the write-back of a rename and its
// follow-up.
struct Sets {
    GroupSet groups{nullptr, ZOLTGroupDBClose};
    ShareSet shares{nullptr, ZOLTShareDBClose};
    UserSet users{nullptr, ZOLTUserDBClose};
    bool open(bool forRenames)
    {
        if (forRenames) {
            groups.reset(ZOLTGroupDBOpen());
            shares.reset(groups ? ZOLTShareDBOpen() : nullptr);
            if (!shares) return false;
        }
        users.reset(ZOLTUserDBOpen());
        return users != nullptr;
    }
};

// True when the call renames a user, or an earlier call left follow-ups.
bool renamesAny(const char **oldNames, ZOLTUSER **users, int n)
{
    if (access(kFollowupFile, F_OK) == 0) return true;
    for (int i = 0; i < n; ++i)
        if (oldNames[i] && users[i] && users[i]->szName && strcmp(oldNames[i], users[i]->szName) != 0) return true;
    return false;
}

// An update's record gets the home of its (new) name for the call; the caller's record is
// given its own pointer back afterwards.
class HomeForCall {
public:
    explicit HomeForCall(ZOLTUSER *user) : user_(user), saved_(user->szHome) {}
    ~HomeForCall() { user_->szHome = saved_; }
    HomeForCall(const HomeForCall &) = delete;
    HomeForCall &operator=(const HomeForCall &) = delete;
    bool apply()
    {
        if (!user_->szName || !homePath(user_->szName, home_)) return ZOLT_FAIL_QUIET(false, SLIB_E_USERREC);
        user_->szHome = home_.data();
        return true;
    }

private:
    ZOLTUSER *user_;
    char *saved_;
    std::string home_;
};

bool userExists(ZOLTUSERDB *users, const std::string &name)
{
    std::string key;
    return account::upperKey(name, key) && ZOLTUserDBCheckExists(users, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

// The renames in the share and group lists; failures are logged only.
void followLists(Sets &sets, const SLIBSzHash *map, const Listings &restore = {})
{
    if (map->nItem == 0 || !sets.shares || !sets.groups) return;
    if (renameInShares(sets.shares.get(), map, restore.shares) != 0)
        ZOLT_LOG_ERR("ZOLTUserModifySmbConf failed. zolterr=0x%04X", SLIBErrorGet());
    if (renameInGroups(sets.groups.get(), sets.users.get(), map, restore.groups) != 0)
        ZOLT_LOG_ERR("ZOLTUserModifyGroup failed. zolterr=0x%04X", SLIBErrorGet());
}

// Finishes what a call that died after its write-back left undone: the users it wrote
// (those that now exist under their new names) are followed up as that call would have.
// Where a set rebuilt since then has lost an old name that its text file still shows, the
// new name is put back.
void finishEarlierCall(Sets &sets)
{
    std::vector<WrittenUser> pending, done;
    if (!loadFollowups(pending)) return;
    for (const WrittenUser &u : pending) {
        const bool oldGone = !u.renamed || strcasecmp(u.oldName.c_str(), u.newName.c_str()) == 0 ||
                             !userExists(sets.users.get(), u.oldName);
        if (oldGone && userExists(sets.users.get(), u.newName)) done.push_back(u);
    }
    SzHashOwner map(PshSLIBSzHashAlloc(512));
    if (!map || !renameMapOf(done, map.addr())) return;
    followLists(sets, map.get(), listingsInFiles(map.get()));
    followHomes(done);
    if (followChrootList(done) != 0) return;
    clearFollowups();
}

// The service side effects of one user written: the AFP guest login and the rsync accounts.
void followServices(const char *oldName, const ZOLTUSER &user)
{
    const char *password = user.szPasswd;
    if (strcmp(user.szName, "guest") == 0 && SDKISetGuestAfpd(password && *password) != 0)
        ZOLT_LOG_ERR("SDKISetGuestAfpd failed. zolterr=0x%04X", SLIBErrorGet());
    if (NetBackupAuthUserSet(oldName, user.szName, password) != 0)
        ZOLT_LOG_ERR("NetBackupAuthUserSet [%s] failed. zolterr=0x%04X", user.szName, SLIBErrorGet());
}

// Writes the users into the set; the ones written are listed with their indexes.
void writeUsers(ZOLTUSERDB *db, const char **oldNames, ZOLTUSER **users, int n, SLIBSzHash **map,
                std::vector<WrittenUser> &written, std::vector<int> &indexes)
{
    for (int i = 0; i < n; ++i) {
        ZOLTUSER *user = users[i];
        if (!user) {
            ZOLT_FAIL_QUIET(0, SLIB_E_PARAM);
            continue;
        }
        if (oldNames[i]) {
            HomeForCall home(user);
            if (!home.apply() || UserSetUpdate(db, oldNames[i], user, map) != 0) {
                logf(LOG_NOTICE, "%s:%d UserSetUpdate() failed. zolterr=0x%04X", __FILE_NAME__, __LINE__, SLIBErrorGet());
                continue;
            }
        } else if (UserSetNew(db, user) != 0) {
            logf(LOG_NOTICE, "%s:%d UserSetNew() failed. zolterr=0x%04X", __FILE_NAME__, __LINE__, SLIBErrorGet());
            continue;
        }
        WrittenUser w;
        w.renamed = oldNames[i] != nullptr;
        w.oldName = oldNames[i] ? oldNames[i] : "";
        w.newName = user->szName;
        w.uid = user->uid;
        w.gid = user->gid;
        written.push_back(w);
        indexes.push_back(i);
    }
}

int lockedSetList(const char **oldNames, ZOLTUSER **users, int n, SzHashOwner &map)
{
    Sets sets;
    if (!sets.open(renamesAny(oldNames, users, n))) return ZOLT_FAIL(-1, SLIB_E_OPEN, "opening the account sets failed");
    finishEarlierCall(sets);
    std::vector<WrittenUser> written;
    std::vector<int> indexes;
    writeUsers(sets.users.get(), oldNames, users, n, map.addr(), written, indexes);
    if (written.empty()) return -1;
    // The map renames only: updates under the same name leave the lists alone.
    SLIBSzHashClear(map.get());
    if (!renameMapOf(written, map.addr())) return -1;
    if (!saveFollowups(written)) return -1;
    if (ZOLTUserDBDump(sets.users.get()) != 0) {
        const int code = SLIBErrorGet();
        clearFollowups();
        return ZOLT_FAIL(-1, code, "ZOLTUserDBDump failed. zolterr=0x%04X", code);
    }
    // The user set, current with the files just written, serves the group lists' members.
    followLists(sets, map.get());
    sets.shares.reset();
    sets.groups.reset();
    sets.users.reset();
    for (size_t k = 0; k < written.size(); ++k) followServices(oldNames[indexes[k]], *users[indexes[k]]);
    followHomes(written);
    const int result = followChrootList(written);
    clearFollowups();
    return result;
}

int setList(const char **oldNames, ZOLTUSER **users, int n)
{
    if (!oldNames || !users || n < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserSetList: bad parameters");
    if (n == 0) return 0;
    int result;
    {
        SzHashOwner map(PshSLIBSzHashAlloc(512));
        if (!map) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "rename map allocation failed");
        account::AccountLock lock(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_EX, 5);
        if (!lock) {
            result = ZOLT_FAIL(-1, SLIB_E_LOCK, "locking the account files failed");
        } else {
            result = lockedSetList(oldNames, users, n, map);
            const int code = SLIBErrorGet();
            if (!lock.release()) result = ZOLT_FAIL(-1, SLIB_E_UNLOCK, "SLIBFileUnlock failed");
            else if (result != 0) SLIBErrorSet(code);
        }
    }
    // The daemons are told once the files are written and the locks are free.
    const int code = SLIBErrorGet();
    if (SLIBFileCheckKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "support_download", "yes", 0) == 1 &&
        ZOLTDownStovernSchedulerSignal(ZOLT_SCHEDULER_USER_SIGNAL) != 0)
        logf(LOG_ERR, "%s (%d)Failed to signal scheduled.", __FILE_NAME__, __LINE__);
    (void)ZOLTNotifyScemd(ZOLT_SCEMD_ACCOUNT_SIGNAL);
    if (result != 0) SLIBErrorSet(code);
    return result;
}

}  // namespace

}  // namespace zolt::useradmin

extern "C" int ZOLTUserSetList(const char **pszOldNames, ZOLTUSER **ppUsers, int nUsers)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::useradmin::setList(pszOldNames, ppUsers, nUsers); });
}

extern "C" int ZOLTUserSet(const char *szOldName, ZOLTUSER *pUser)
{
    if (!pUser) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserSet: no record");
    const char *oldNames[] = {szOldName};
    ZOLTUSER *users[] = {pUser};
    return ZOLTUserSetList(oldNames, users, 1);
}
