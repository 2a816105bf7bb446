// The user cache set: its files, life cycle, build from the text files and dump back.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zolt/error.h>
#include <zolt/lock.h>
#include <zolt/unicode.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/cache_value.h"
#include "account/domain_accounts.h"
#include "account/dump_notes.h"
#include "account/one_id_each.h"
#include "user/user_file_patch.h"
#include "user/user_files.h"
#include "user/user_lines.h"
#include "user/user_set_layout.h"

namespace zolt::user {

namespace {

// Loads the domain user list into the name file of the set.
bool buildDomainUsers(ZOLTBDB *nameDb)
{
    return account::buildDomainAccounts(nameDb, ZOLT_DOMAIN_USER_FILE, ":x:-1:-1:::", 984, "domain user build nothing");
}

int buildSet(void *set) { return ZOLTUserDBBuild(static_cast<ZOLTUSERDB *>(set)); }

// A build that could not open one of its sources fails before it makes a file (a device of
// an old build has no SMB password file yet): with the build's own messages and code.
int checkSources()
{
    if (user::userSourcesReadable()) return 0;
    return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBPasswdBuild() failed! zolterr=0x%04X", SLIBErrorGet());
}

constexpr bdb::CacheFileSpec kFiles[] = {
    {offsetof(ZOLTUSERDB, pPWDName), ".name.0942", false, false, ZOLT_PASSWD_FILE, true},
    {offsetof(ZOLTUSERDB, pPWDZoltser), ".misc.0942", false, false, ZOLT_USER_CONF, true},
    {offsetof(ZOLTUSERDB, pPWDShadow), ".shadow.0942", false, true, ZOLT_SHADOW_FILE, true},
    {offsetof(ZOLTUSERDB, pPWDSMB), ".smb.0942", false, true, ZOLT_SMBPASSWD_FILE, true},
    {offsetof(ZOLTUSERDB, pPWDUID), ".uid.0942", true, false, ZOLT_PASSWD_FILE, false},
};

const bdb::CacheSetSpec kSpec{ZOLT_USER_DB_PREFIX,
                              ZOLT_USER_DB_TMP_PREFIX,
                              "/tmp/lock/.db.user.rebuild",
                              sizeof(ZOLTUSERDB),
                              kFiles,
                              buildSet,
                              "ZOLTUserDBRebuild",
                              "ZOLTUserDBOpenFile",
                              SLIB_LOCK_PW,
                              settleUserFiles,
                              checkSources};

bool storeLines(ZOLTBDB *db, const std::vector<account::KeyedLine> &lines)
{
    for (const account::KeyedLine &entry : lines)
        if (!account::setText(db, entry.key, entry.line))
            return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return true;
}

// The last uid handed out: the index line's when it lies in the range of new uids, else
// the largest uid in the cache.
bool storeCurrentUid(ZOLTUSERDB *db, long indexUid)
{
    long current = indexUid;
    if (current < ZOLT_UID_FIRST_FREE || current > ZOLT_UID_LAST_FREE) {
        std::string last;
        if (!account::lastKey(db->pPWDUID, last)) return ZOLT_FAIL(false, SLIB_E_DBGET, "no uid record for the next uid");
        current = strtol(last.c_str(), nullptr, 10);
    }
    if (!account::setInt(db->pPWDUID, kCurrentUidKey, static_cast<int32_t>(current)))
        return ZOLT_FAIL(false, SLIB_E_DBPUT, "storing %s failed", std::string(kCurrentUidKey).c_str());
    return true;
}

int build(ZOLTUSERDB *db)
{
    if (!db || !db->pPWDName || !db->pPWDUID || !db->pPWDSMB || !db->pPWDZoltser || !db->pPWDShadow)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBBuild: set not open");
    UserSources sources;
    if (!readUserSources(sources))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBPasswdBuild() failed! zolterr=0x%04X", SLIBErrorGet());
    for (size_t i = 0; i < sources.passwd.size(); ++i)
        if (!account::setText(db->pPWDName, sources.passwd[i].key, sources.passwd[i].line) ||
            !account::setText(db->pPWDUID, uidKey(sources.uids[i]), sources.passwd[i].key))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBPasswdBuild() failed! zolterr=0x%04X", SLIBErrorGet());
    if (!account::markOneIdEach(db->pPWDUID))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBPasswdBuild() failed! zolterr=0x%04X", SLIBErrorGet());
    if (!storeCurrentUid(db, sources.indexUid))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBNextUidBuild() failed! zolterr=0x%04X", SLIBErrorGet());
    if (!buildDomainUsers(db->pPWDName)) {
        ZOLT_LOG_ERR("UserDBDomainBuild() failed! zolterr=0x%04X", SLIBErrorGet());
        account::reportDomainBuildFailure();
    }
    if (!storeLines(db->pPWDShadow, sources.shadow) || !storeLines(db->pPWDZoltser, sources.userConf) ||
        !storeLines(db->pPWDSMB, sources.smb))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDBGetLineBuild() failed! zolterr=0x%04X", SLIBErrorGet());
    if (UserDbConfSyncTimeSet(db) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDbConfSyncTimeSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

// Every record of a cache file (control records left out) in key order. The dump reads each
// file once from end to end: far cheaper than a lookup in each file per user.
class Records {
public:
    bool read(ZOLTBDB *db)
    {
        const bool walked = account::walk(db, true, [&](std::string_view key, std::string_view value) {
            items_.emplace_back(key, value);
            return true;
        });
        if (!std::is_sorted(items_.begin(), items_.end(), byKey)) std::sort(items_.begin(), items_.end(), byKey);
        return walked;
    }
    size_t size() const { return items_.size(); }
    // The index of key's record, or size() when there is none. The files of a set mostly
    // hold the same keys, so the record at hint (key's index in another file) is looked at
    // first.
    size_t find(const std::string &key, size_t hint = SIZE_MAX) const
    {
        if (hint < items_.size() && items_[hint].first == key) return hint;
        const auto it = std::lower_bound(items_.begin(), items_.end(), key,
                                         [](const Item &item, const std::string &k) { return item.first < k; });
        return it != items_.end() && it->first == key ? static_cast<size_t>(it - items_.begin()) : items_.size();
    }
    // Takes the record under key out (each user's lines are written once).
    std::optional<std::string> take(const std::string &key, size_t hint = SIZE_MAX)
    {
        const size_t i = find(key, hint);
        if (i == items_.size()) return std::nullopt;
        return std::move(items_[i].second);
    }

private:
    using Item = std::pair<std::string, std::string>;
    static bool byKey(const Item &a, const Item &b) { return a.first < b.first; }
    std::vector<Item> items_;
};

// The records of the files the dump writes from.
struct DumpSources {
    Records passwd, shadow, userConf, smb;
    bool read(ZOLTUSERDB *db)
    {
        return passwd.read(db->pPWDName) && shadow.read(db->pPWDShadow) && userConf.read(db->pPWDZoltser) &&
               smb.read(db->pPWDSMB);
    }
};

void logMissing(const MissingLine &m)
{
    if (m.passwd)
        ZOLT_LOG_ERR("ZOLTBDbGet(pUserDb->pPWDName) [%s] failed. zolterr=0x%04X", m.key.c_str(), SLIB_E_NOTFOUND);
    else
        ZOLT_LOG_ERR("ZOLTBDbGet(pUserDb->pPWDShadow) [%s] failed. zolterr=0x%04X", m.key.c_str(), SLIB_E_NOTFOUND);
}

// The lines of one local user for the dump; false when it has no passwd line.
bool userLines(DumpSources &sources, const std::string &key, size_t at, UserFileLines &lines)
{
    std::optional<std::string> passwd = sources.passwd.take(key, at);
    if (!passwd) {
        logMissing({key, true});
        return false;
    }
    lines.passwd = std::move(*passwd);
    lines.shadow = sources.shadow.take(key, at);
    if (!lines.shadow) logMissing({key, false});
    lines.userConf = sources.userConf.take(key, at);
    lines.smb = sources.smb.take(key, at);
    return true;
}

}  // namespace

bool fullUserFiles(ZOLTUSERDB *db, long current, UserTexts &texts)
{
    DumpSources sources;
    if (!sources.read(db)) return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTBDbCursorGet() failed! zolterr=0x%04X", SLIBErrorGet());
    std::vector<UserFileLines> users;
    users.reserve(sources.passwd.size());
    std::vector<bool> written(sources.passwd.size());  // a name under two uid records is written once
    const bool walked = account::walk(db->pPWDUID, true, [&](std::string_view, std::string_view name) {
        const std::string key(name);
        if (key.find('\\') != std::string::npos) return true;
        const size_t at = sources.passwd.find(key);
        if (at < written.size() && written[at]) return true;
        if (at < written.size()) written[at] = true;
        UserFileLines lines;
        if (userLines(sources, key, at, lines)) users.push_back(std::move(lines));
        return true;
    });
    if (!walked) return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTBDbCursorGet() failed! zolterr=0x%04X", SLIBErrorGet());
    texts = formatUserFiles(users, current);
    return true;
}

namespace {

// The files a dump writes: only the lines of the users changed since the last dump are
// made afresh when the files on disk are provably what that dump wrote (written from the
// pieces of those files), else every line.
class DumpedUserFiles {
public:
    bool make(ZOLTUSERDB *db, const std::vector<std::string> &changed, long current)
    {
        patched_ = patchUserFiles(db, changed, current);
        if (!patched_) return fullUserFiles(db, current, full_);
        for (const MissingLine &m : patched_->missing) logMissing(m);
        return true;
    }
    bool write() const { return patched_ ? writeUserFiles(patched_->files) : writeUserFiles(full_); }

private:
    std::optional<PatchedUserFiles> patched_;
    UserTexts full_;
};

int dump(ZOLTUSERDB *db)
{
    if (!db || !db->pPWDName || !db->pPWDUID || !db->pPWDSMB || !db->pPWDZoltser || !db->pPWDShadow)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserDBDump: set not open");
    int32_t current;
    if (!account::getInt(db->pPWDUID, kCurrentUidKey, current))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbGet() failed, zolterr=0x%04X", SLIBErrorGet());
    std::vector<std::string> changed;
    if (!account::changedKeys(db->pPWDName, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbCursorGet() failed! zolterr=0x%04X", SLIBErrorGet());
    DumpedUserFiles files;
    if (!files.make(db, changed, current)) return -1;
    if (!account::sourcesUnchanged(kSpec, db)) return -1;
    if (!files.write()) return -1;
    // The notes and the versions written reach the set with the sync times, which vouch
    // for them: a dump that dies before leaves a set the next open rebuilds.
    if (!account::storeDumpedVersions(db->pPWDName, kUserFilePaths) || !account::forgetChanges(db->pPWDName, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    if (UserDbConfSyncTimeSet(db) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "UserDbConfSyncTimeSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace

const bdb::CacheSetSpec &userSetSpec() { return kSpec; }

std::string uidKey(long uid)
{
    char key[32];
    snprintf(key, sizeof key, "%06ld", uid);
    return key;
}

}  // namespace zolt::user

using namespace zolt;
using zolt::user::userSetSpec;

extern "C" ZOLTUSERDB *ZOLTUserDBOpen(void)
{
    return ZOLT_C_BOUNDARY(static_cast<ZOLTUSERDB *>(nullptr), [&] { return static_cast<ZOLTUSERDB *>(bdb::openLiveSet(userSetSpec())); });
}

extern "C" void ZOLTUserDBClose(ZOLTUSERDB *pUserDb) { bdb::closeSet(userSetSpec(), pUserDb); }

extern "C" int ZOLTUserDBOpenFile(ZOLTUSERDB **ppUserDb, const char *szPrefix)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::openSetAt(userSetSpec(), szPrefix, ppUserDb); });
}

extern "C" int ZOLTUserDBCheckAndRebuild(ZOLTUSERDB **ppUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::checkAndRebuildSet(userSetSpec(), ppUserDb); });
}

extern "C" int ZOLTUserDBRebuild(void)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::rebuildSet(userSetSpec()); });
}

extern "C" int ZOLTUserDBBuild(ZOLTUSERDB *pUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::build(pUserDb); });
}

extern "C" int ZOLTUserDBDump(ZOLTUSERDB *pUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::user::dump(pUserDb); });
}

extern "C" int UserDbConfSyncTimeSet(ZOLTUSERDB *pUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::storeSyncTimes(userSetSpec(), pUserDb); });
}
