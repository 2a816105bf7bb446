#include "useradmin/rename_lists.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <optional>
#include <vector>

#include <zolt/user_admin.h>

#include "common/c_boundary.h"
#include "common/unique_fd.h"
#include "account/account_file.h"
#include "account/domain_accounts.h"
#include "group/group_write.h"
#include "share/share_conf.h"
#include "share/share_record.h"
#include "share/share_walk.h"
#include "string/sz_owner.h"

namespace zolt::useradmin {

namespace {

// The buffer the entries of access and member lists are upper-cased with.
constexpr int kListKeyBuffer = 493;

// The new name of entry when the map holds it; null otherwise, or on a failure (failed set).
const char *mappedName(std::string_view entry, const SLIBSzHash *map, bool &failed)
{
    std::string key;
    if (!account::upperKey(entry, key, kListKeyBuffer)) {
        ZOLT_LOG_ERR("SLIBUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(entry.size()), entry.data());
        failed = true;
        return nullptr;
    }
    return SzSLIBSzHashGetValue(map, key.c_str());
}

// The filter of the map's old names that lets the walks pass over the records that cannot
// list them; none where listings are to be restored as well (those go by the share or group,
// not by the names in its lists), or where the names cannot be had (every record is read).
std::optional<account::NameFilter> filterOf(const SLIBSzHash *map, const std::vector<Listing> &restore)
{
    if (!restore.empty()) return std::nullopt;
    SzListOwner keys(PslSLIBSzListAlloc(0));
    const int code = SLIBErrorGet();
    const int count = keys ? SLIBSzHashEnumKey(map, keys.addr()) : -1;
    if (SLIBErrorGet() != code) SLIBErrorSet(code);
    if (count < 0) return std::nullopt;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(SzSLIBSzListGet(keys.get(), i));
    return account::NameFilter(std::move(names), kListKeyBuffer);
}

}  // namespace

int renameInList(const char *list, const SLIBSzHash *map, std::string &out)
{
    out.clear();
    bool replaced = false, failed = false;
    for (std::string_view entry : account::splitFields(list, ',')) {
        if (entry.empty()) continue;
        const char *name = entry[0] == '@' ? nullptr : mappedName(entry, map, failed);
        if (failed) return -1;
        if (!out.empty()) out += ",";
        if (name) {
            out += name;
            replaced = true;
        } else {
            out += entry;
        }
    }
    return replaced ? 1 : 0;
}

namespace {

using ChangedShares = std::vector<UniqueMalloc<ZOLTSHARE>>;

// Adds the share with the renames (and restored names) made in its lists to changed when
// any list changed. -1 on a failure, else 0.
int renamedShare(const ZOLTSHARE &share, const SLIBSzHash *map, const std::vector<Listing> &restore, ChangedShares &changed)
{
    std::string lists[3];
    const char *in[3] = {share.szInvalidUsers, share.szWriteList, share.szReadList};
    bool any = false, failed = false;
    for (int i = 0; i < 3; ++i) {
        const int r = renameInList(in[i] ? in[i] : "", map, lists[i]);
        failed = failed || r < 0;
        if (r != 1) lists[i] = in[i] ? in[i] : "";
        const bool restored = r >= 0 && restoreListed(restore, share.szName, i, lists[i]);
        any = any || r == 1 || restored;
    }
    if (failed) return -1;
    if (!any) return 0;
    ZOLTSHARE copy = share;
    copy.szInvalidUsers = lists[0].data();
    copy.szWriteList = lists[1].data();
    copy.szReadList = lists[2].data();
    changed.emplace_back(ZOLTShareAlloc(&copy));
    return changed.back() ? 0 : -1;
}

// The shares to change, from a walk over every share; visited counts the shares walked.
int walkShares(ZOLTSHAREDB *shares, const SLIBSzHash *map, const std::vector<Listing> &restore,
               const account::NameFilter *filter, ChangedShares &changed, int &visited)
{
    ZOLTSHARE *raw = nullptr;
    if (ZOLTBDbCursorSetType(shares->pDb, BDB_CURSOR_FIRST) != 0) return -1;
    int result = 0;
    while (result == 0 && share::nextShareListing(shares, &raw, filter, visited) == 0) {
        ++visited;
        result = renamedShare(*raw, map, restore, changed);
    }
    const int walkCode = SLIBErrorGet();
    free(raw);
    if (result == 0 && walkCode != SLIB_E_DBEND)
        return ZOLT_FAIL(-1, walkCode, "ZOLTShareDBCursorGet() error. zolterr=0x%04X", walkCode);
    return result;
}

// The shares to change, from those under keys (the ones that may name a renamed user).
int sharesByKey(ZOLTSHAREDB *shares, const SLIBSzHash *map, const std::vector<std::string> &keys, ChangedShares &changed)
{
    ZOLTSHARE *raw = nullptr;
    int result = 0;
    for (size_t i = 0; result == 0 && i < keys.size(); ++i) {
        const int found = share::shareByKey(shares, keys[i], &raw);
        if (found < 0) result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBCursorGet() error. zolterr=0x%04X", SLIBErrorGet());
        else if (found == 1) result = renamedShare(*raw, map, {}, changed);
    }
    free(raw);
    return result;
}

}  // namespace

int renameInShares(ZOLTSHAREDB *shares, const SLIBSzHash *map, const std::vector<Listing> &restore)
{
    // Shares are stored after the walk, so that no rewritten share comes round again.
    ChangedShares changed;
    const std::optional<account::NameFilter> filter = filterOf(map, restore);
    std::vector<std::string> keys;
    bool hasShares = false;
    int visited = 0;
    int result;
    share::DumpedSections dumped;
    bool fromDumped = false;
    if (filter && share::sharesThatMayName(shares, *filter, keys, hasShares, dumped)) {
        result = sharesByKey(shares, map, keys, changed);
        visited = hasShares ? 1 : 0;  // the walk would have visited every share
        fromDumped = true;
    } else {
        result = walkShares(shares, map, restore, filter ? &*filter : nullptr, changed, visited);
    }
    for (size_t i = 0; result == 0 && i < changed.size(); ++i)
        if (ZOLTShareDBSet(shares, changed[i]->szName, changed[i].get()) != 0)
            result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBSet %s failed. zolterr=0x%04X", changed[i]->szName,
                               SLIBErrorGet());
    if (result == 0 && visited > 0 && share::dumpShares(shares, fromDumped ? &dumped : nullptr) != 0)
        result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBDump failed. zolterr=0x%04X", SLIBErrorGet());
    return result;
}

namespace {

// The members of group with the map's renames; false when none was renamed.
bool renamedMembers(const ZOLTGROUP &group, const SLIBSzHash *map, std::vector<std::string> &members, bool &failed)
{
    bool any = false;
    for (char **member = group.ppMembers; member && *member; ++member) {
        std::string key;
        if (!account::upperKey(*member, key, kListKeyBuffer)) {
            ZOLT_LOG_ERR("SLIBUnicodeUTF8StrUpper failed, str=%s", *member);
            failed = true;
            return false;
        }
        const char *name = SzSLIBSzHashGetValue(map, key.c_str());
        members.emplace_back(name ? name : *member);
        any = any || name;
    }
    return any;
}

using ChangedGroups = std::vector<UniqueMalloc<ZOLTGROUP>>;

// Adds the group with the renames (and restored names) made in its members to changed when
// any member changed. -1 on a failure, else 0.
int renamedGroup(const ZOLTGROUP &group, const SLIBSzHash *map, const std::vector<Listing> &restore, ChangedGroups &changed)
{
    std::vector<std::string> members;
    bool failed = false;
    const bool renamed = renamedMembers(group, map, members, failed);
    if (failed) return -1;
    if (!(restoreListed(restore, group.szName, 0, members) || renamed)) return 0;
    std::vector<const char *> pointers;
    for (const std::string &m : members) pointers.push_back(m.c_str());
    pointers.push_back(nullptr);
    ZOLTGROUP *copy = nullptr;
    const int result = ZOLTGroupAlloc2(&copy, group.szName, group.gid, pointers.data());
    changed.emplace_back(copy);
    return result == 0 ? 0 : -1;
}

// The walk of the user administration: local and domain groups, system groups but "users" passed over.
constexpr int kGroupMask = ZOLT_GROUP_LOCAL | ZOLT_GROUP_DOMAIN;

// The groups to change, from a walk over every group.
int walkGroups(ZOLTGROUPDB *groups, const SLIBSzHash *map, const std::vector<Listing> &restore,
               const account::NameFilter *filter, ChangedGroups &changed)
{
    ZOLTGROUP *raw = nullptr;
    if (ZOLTBDbCursorSetType(groups->pGRPName, BDB_CURSOR_FIRST) != 0) return -1;
    int result = 0;
    while (result == 0 && group::nextGroupNaming(groups, &raw, kGroupMask, 0, filter) == 0)
        result = renamedGroup(*raw, map, restore, changed);
    const int walkCode = SLIBErrorGet();
    free(raw);
    if (result != 0) return -1;
    if (walkCode != SLIB_E_DBEND) return ZOLT_FAIL(-1, walkCode, "ZOLTGroupDBGetByCursor() error. zolterr=0x%04X", walkCode);
    return 0;
}

// The groups to change, from those under keys (the ones that may name a renamed user).
int groupsByKey(ZOLTGROUPDB *groups, const SLIBSzHash *map, const std::vector<std::string> &keys, ChangedGroups &changed)
{
    ZOLTGROUP *raw = nullptr;
    int result = 0;
    for (size_t i = 0; result == 0 && i < keys.size(); ++i) {
        const int found = group::groupByKey(groups, keys[i], &raw, kGroupMask, 0);
        if (found < 0) result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBGetByCursor() error. zolterr=0x%04X", SLIBErrorGet());
        else if (found == 1) result = renamedGroup(*raw, map, {}, changed);
    }
    free(raw);
    return result;
}

}  // namespace

int renameInGroups(ZOLTGROUPDB *groups, ZOLTUSERDB *users, const SLIBSzHash *map, const std::vector<Listing> &restore)
{
    ChangedGroups changed;
    const std::optional<account::NameFilter> filter = filterOf(map, restore);
    std::vector<std::string> keys;
    const int result = filter && group::groupsThatMayName(groups, *filter, keys)
                           ? groupsByKey(groups, map, keys, changed)
                           : walkGroups(groups, map, restore, filter ? &*filter : nullptr, changed);
    if (result != 0) return -1;
    // The members of every group written are checked against the same domain status.
    const account::DomainStatusHold domainStatus;
    for (const UniqueMalloc<ZOLTGROUP> &group : changed) {
        std::string key;
        if (!account::upperKey(group->szName, key, 129))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper [%s] failed", group->szName);
        if (group::setGroupWithUsers(groups, key.c_str(), static_cast<int>(key.size()), group.get(), users) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBSet %s failed. zolterr=0x%04X", group->szName, SLIBErrorGet());
    }
    if (!changed.empty() && ZOLTGroupDBDump(groups) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBDump failed. zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace zolt::useradmin

using namespace zolt;

extern "C" int ZOLTUserModifyListConfig(const char *szList, char **pszOut, int *pcbOut, SLIBSzHash *pRenameMap)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szList || !pszOut || !pcbOut || !pRenameMap)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserModifyListConfig: bad parameters");
        std::string out;
        const int r = *szList ? useradmin::renameInList(szList, pRenameMap, out) : 0;
        if (r < 0) return -1;
        if (r == 0) {
            *pszOut = const_cast<char *>(szList);
            *pcbOut = static_cast<int>(strlen(szList) + 1);
            return 0;
        }
        void *block = nullptr;
        unsigned cb = 0;
        if (ZOLTCheckAndRealloc(&block, &cb, static_cast<unsigned>(out.size() + 1)) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTCheckAndRealloc() failed. zolterr=0x%04X", SLIBErrorGet());
        memcpy(block, out.c_str(), out.size() + 1);
        *pszOut = static_cast<char *>(block);
        *pcbOut = static_cast<int>(cb);
        return 1;
    });
}

extern "C" int ZOLTUserModifySmbConf(SLIBSzHash *pRenameMap)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pRenameMap) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserModifySmbConf: no map");
        std::unique_ptr<ZOLTSHAREDB, void (*)(ZOLTSHAREDB *)> shares(ZOLTShareDBOpen(), ZOLTShareDBClose);
        if (!shares) return ZOLT_FAIL(-1, SLIB_E_OPEN, "ZOLTShareDBOpen failed");
        return useradmin::renameInShares(shares.get(), pRenameMap);
    });
}

extern "C" int ZOLTUserModifyGroup(SLIBSzHash *pRenameMap)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pRenameMap) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserModifyGroup: no map");
        std::unique_ptr<ZOLTGROUPDB, void (*)(ZOLTGROUPDB *)> groups(ZOLTGroupDBOpen(), ZOLTGroupDBClose);
        if (!groups) return ZOLT_FAIL(-1, SLIB_E_OPEN, "ZOLTGroupDBOpen failed");
        return useradmin::renameInGroups(groups.get(), nullptr, pRenameMap);
    });
}
