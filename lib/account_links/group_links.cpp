// The public group operations that reach the other sets: set (with renames in the share
// access lists), list members (every local user for "users"), and the members of the mail
// submission group.
#include <string.h>
#include <strings.h>

#include <set>
#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/unicode.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "group/group_set_layout.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "account/account_lock.h"
#include "account/cache_value.h"
#include "user/user_enum.h"

namespace zolt::group {

namespace {

// Deleter for unique_ptr that hands the records and strings returned by the C calls here back to
// free().
struct Free {
    void operator()(void *p) const { free(p); }
};

// "@old," -> "@new," at its first occurrence in list; true when replaced.
bool replaceGroup(std::string &list, const std::string &oldName, const std::string &newName)
{
    // A comma is appended so the last entry ends like the others and the pattern "@old," can match
    // it; for list "a,@staff" and old name "staff", "@staff," is found at 2 and becomes "@team,",
    // and pop_back drops the added comma, giving "a,@team".
    std::string text = list + ",";
    const std::string from = "@" + oldName + ",";
    size_t at = std::string::npos;
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; ++pos)
        if (pos == 0 || text[pos - 1] == ',') {
            at = pos;
            break;
        }
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), "@" + newName + ",");
    text.pop_back();
    list = text;
    return true;
}

// Renames the group in the three access lists of every share, then writes the configuration.
int renameInShares(ZOLTSHAREDB *db, const std::string &oldName, const std::string &newName)
{
    // The names are compared with case, so a rename that changes only case still walks the shares.
    if (oldName == newName) return 0;
    std::vector<std::unique_ptr<ZOLTSHARE, Free>> changed;
    int visited = 0;
    ZOLTSHARE *share = nullptr;
    int result = ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST);
    while (result == 0 && ZOLTShareDBCursorGet(db, &share) == 0) {
        ++visited;
        std::string lists[3] = {share->szInvalidUsers, share->szReadList, share->szWriteList};
        bool any = false;
        // any sits after ||, so replaceGroup runs on all three lists even once one of them has
        // matched.
        for (std::string &list : lists) any = replaceGroup(list, oldName, newName) || any;
        if (!any) continue;
        // The copy points into lists, which lives only until the end of this pass, so
        // ZOLTShareAlloc is called before those buffers go away.
        ZOLTSHARE copy = *share;
        copy.szInvalidUsers = lists[0].data();
        copy.szReadList = lists[1].data();
        copy.szWriteList = lists[2].data();
        changed.emplace_back(ZOLTShareAlloc(&copy));
        // A failed allocation sets result, which ends the walk and skips every store below.
        if (!changed.back()) result = -1;
    }
    free(share);
    // Stored after the walk, so that no rewritten share comes round again.
    for (size_t i = 0; result == 0 && i < changed.size(); ++i)
        if (ZOLTShareDBSet(db, changed[i]->szName, changed[i].get()) != 0)
            result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBSet failed. zolterr=0x%04X", SLIBErrorGet());
    // visited counts every share seen, not only the changed ones, so the configuration is written
    // whenever any share exists and nothing failed.
    if (result == 0 && visited > 0 && ZOLTShareDBDump(db) != 0)
        result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBDump failed. zolterr=0x%04X", SLIBErrorGet());
    return result;
}

// Sets or renames a group through account::withLockedSet, which gives the body the set opened by
// ZOLTGroupDBOpen. The body picks a gid when asked and checks the names. It then stores the
// record, the gid counter and the dump in that order, and renames the group in the shares. Each
// step runs only after the one before it succeeded.
int setGroupPublic(const char *oldName, ZOLTGROUP *group)
{
    if (!group || !group->szName) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupSet: no record");
    std::string storedOld;
    int result = account::withLockedSet(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_EX, ZOLTGroupDBOpen,
                                        ZOLTGroupDBClose, [&](ZOLTGROUPDB *db) {
        // A rename reaches the share access lists: the share cache is opened (and built when
        // needed) while the old group still exists, or a build would drop it from the lists.
        // It is closed (and flushed) before the locks go.
        std::unique_ptr<ZOLTSHAREDB, void (*)(ZOLTSHAREDB *)> shares(nullptr, ZOLTShareDBClose);
        if (oldName) {
            shares.reset(ZOLTShareDBOpen());
            if (!shares) return ZOLT_FAIL(-1, SLIB_E_OPEN, "ZOLTShareDBOpen failed");
        }
        bool tookGid = false;
        // A gid of -1 asks for the first free one; tookGid makes the counter under kCurrentGidKey
        // follow it, and only after the record is stored.
        if (group->gid == -1) {
            const int gid = ZOLTGroupGetFreeGid(db);
            if (gid < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "no free gid");
            group->gid = gid;
            tookGid = true;
        }
        std::string key;
        if (!account::upperKey(group->szName, key, 129) || key.empty()) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad group name");
        // A rename that changes only case keeps the same upper-cased key, so that key must already
        // exist; any other new name must not exist. Old "Staff" to "STAFF" needs the key present,
        // while a new group "dev" fails with SLIB_E_GROUPEXIST when its key is present.
        const bool sameButCase = oldName && SLIBUnicodeUTF8StrCaseCmp(oldName, group->szName) == 0;
        const int exists = ZOLTGroupDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0);
        if (!sameButCase && exists == 1) return ZOLT_FAIL_QUIET(-1, SLIB_E_GROUPEXIST);
        if (sameButCase && exists != 1) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
        std::string oldKey;
        if (oldName) {
            char stored[256];
            if (!account::upperKey(oldName, oldKey, 129) || oldKey.empty()) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad old name");
            // stored receives the old name as the set holds it, and that spelling is what the
            // share lists are searched for.
            if (ZOLTGroupDBCheckExists(db, oldKey.c_str(), static_cast<int>(oldKey.size()), stored, sizeof stored) != 1)
                return ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
            storedOld = stored;
        }
        if (ZOLTGroupDBSet(db, oldName ? oldKey.c_str() : nullptr, static_cast<int>(oldKey.size()), group) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBSet failed. zolterr=0x%04X", SLIBErrorGet());
        if (tookGid && !account::setInt(db->pGRPGID, kCurrentGidKey, group->gid)) return ZOLT_FAIL_QUIET(-1, SLIB_E_DBPUT);
        if (ZOLTGroupDBDump(db) != 0) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBDump failed. zolterr=0x%04X", SLIBErrorGet());
        // shares was opened above whenever oldName is given, so get() is not null here.
        if (oldName && renameInShares(shares.get(), storedOld, group->szName) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "Rename group in smb.conf failed.");
        return 0;
    });
    return result;
}

// Pushes a group's members onto list. "users", in any case, stands for every local user. For any
// other group, the members are passed through ZOLTUserGetValidUserList and each non-empty field of
// the comma-separated result is pushed.
int listMembers(const char *name, SLIBSzList **list)
{
    if (!name || !list || !*list) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupListMember: bad parameters");
    if (strcasecmp(name, "users") == 0) return user::pushUsers(list, ZOLT_USER_LOCAL) < 0 ? -1 : 0;
    ZOLTGROUP *raw = nullptr;
    const int got = ZOLTGroupGet(name, &raw);
    std::unique_ptr<ZOLTGROUP, Free> group(raw);
    if (got != 0) return -1;
    std::vector<const char *> names;
    // The pointers borrow from group, which stays owned until return, and the array ends with
    // nullptr as its end mark.
    for (char **member = group->ppMembers; *member; ++member) names.push_back(*member);
    names.push_back(nullptr);
    char *canonical = nullptr;
    unsigned cb = 0;
    const int result = ZOLTUserGetValidUserList(names.data(), &canonical, &cb);
    std::unique_ptr<char, Free> owner(canonical);
    if (result != 0) return -1;
    for (std::string_view member : account::splitFields(canonical, ','))
        if (!member.empty() && SLIBSzListPush(list, std::string(member).c_str()) < 0) return -1;
    return 0;
}

// Adds, renames or removes one name among the members of the "smmsp" group and stores the whole
// list again under ZOLT_SMMSP_GID; a missing group starts from a list holding just "smmsp".
int smmspSet(const char *oldName, const char *newName, int op)
{
    // op must be 1 to 3 and carry the names its kind uses; op 4, or a rename without an old name,
    // is refused.
    if ((op == ZOLT_SMMSP_ADD && !newName) || (op == ZOLT_SMMSP_RENAME && (!oldName || !newName)) ||
        (op == ZOLT_SMMSP_REMOVE && !oldName) || op < 1 || op > 3)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTSmmspGroupSet: bad parameters");
    SzListOwner members(PslSLIBSzListAlloc(1024));
    if (!members) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "list allocation failed");
    if (ZOLTGroupListMember("smmsp", members.addr()) != 0) {
        if (SLIBErrorGet() != SLIB_E_NOGROUP)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupListMember [smmsp] failed. zolterr=0x%04X", SLIBErrorGet());
        SLIBSzListClear(members.get());
        if (SLIBSzListPush(members.addr(), "smmsp") < 0) return -1;
    }
    std::vector<std::string> names;
    for (int i = 0; i < members->nItem; ++i) names.emplace_back(SzSLIBSzListGet(members.get(), i));
    // Walked from the end so an erase shifts only entries already seen; every case-insensitive
    // match of oldName is renamed or removed, while an add appends newName without looking for an
    // existing one.
    for (size_t i = names.size(); i-- > 0;)
        if (op != ZOLT_SMMSP_ADD && strcasecmp(names[i].c_str(), oldName) == 0) {
            if (op == ZOLT_SMMSP_RENAME) names[i] = newName;
            else names.erase(names.begin() + static_cast<long>(i));
        }
    if (op == ZOLT_SMMSP_ADD) names.emplace_back(newName);
    std::vector<const char *> pointers;
    for (const std::string &name : names) pointers.push_back(name.c_str());
    pointers.push_back(nullptr);
    ZOLTGROUP *group = nullptr;
    if (ZOLTGroupAlloc2(&group, "smmsp", ZOLT_SMMSP_GID, pointers.data()) != 0) return -1;
    std::unique_ptr<ZOLTGROUP, Free> owner(group);
    if (ZOLTGroupSet("smmsp", group) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupSet [smmsp] failed. zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace

}  // namespace zolt::group

using namespace zolt::group;

// The C entry points only forward their arguments through ZOLT_C_BOUNDARY to the functions above.
extern "C" int ZOLTGroupSet(const char *szOldName, ZOLTGROUP *pGroup)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return setGroupPublic(szOldName, pGroup); });
}

extern "C" int ZOLTGroupListMember(const char *szName, SLIBSzList **ppList)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return listMembers(szName, ppList); });
}

extern "C" int ZOLTSmmspGroupSet(const char *szOld, const char *szNew, int iOp)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return smmspSet(szOld, szNew, iOp); });
}
