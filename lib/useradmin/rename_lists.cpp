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
#include "group/group_write.h"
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
    SLIBErrorSet(code);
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

int renameInShares(ZOLTSHAREDB *shares, const SLIBSzHash *map, const std::vector<Listing> &restore)
{
    // Shares are stored after the walk, so that no rewritten share comes round again.
    std::vector<UniqueMalloc<ZOLTSHARE>> changed;
    int visited = 0;
    ZOLTSHARE *raw = nullptr;
    if (ZOLTBDbCursorSetType(shares->pDb, BDB_CURSOR_FIRST) != 0) return -1;
    int result = 0;
    const std::optional<account::NameFilter> filter = filterOf(map, restore);
    while (share::nextShareListing(shares, &raw, filter ? &*filter : nullptr, visited) == 0) {
        ++visited;
        std::string lists[3];
        const char *in[3] = {raw->szInvalidUsers, raw->szWriteList, raw->szReadList};
        bool any = false;
        for (int i = 0; i < 3; ++i) {
            const int r = renameInList(in[i] ? in[i] : "", map, lists[i]);
            if (r < 0) result = -1;
            if (r != 1) lists[i] = in[i] ? in[i] : "";
            const bool restored = r >= 0 && restoreListed(restore, raw->szName, i, lists[i]);
            any = any || r == 1 || restored;
        }
        if (result != 0) break;
        if (!any) continue;
        ZOLTSHARE copy = *raw;
        copy.szInvalidUsers = lists[0].data();
        copy.szWriteList = lists[1].data();
        copy.szReadList = lists[2].data();
        changed.emplace_back(ZOLTShareAlloc(&copy));
        if (!changed.back()) result = -1;
        if (result != 0) break;
    }
    const int walkCode = SLIBErrorGet();
    free(raw);
    if (result == 0 && walkCode != SLIB_E_DBEND)
        return ZOLT_FAIL(-1, walkCode, "ZOLTShareDBCursorGet() error. zolterr=0x%04X", walkCode);
    for (size_t i = 0; result == 0 && i < changed.size(); ++i)
        if (ZOLTShareDBSet(shares, changed[i]->szName, changed[i].get()) != 0)
            result = ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTShareDBSet %s failed. zolterr=0x%04X", changed[i]->szName,
                               SLIBErrorGet());
    if (result == 0 && visited > 0 && ZOLTShareDBDump(shares) != 0)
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

}  // namespace

int renameInGroups(ZOLTGROUPDB *groups, ZOLTUSERDB *users, const SLIBSzHash *map, const std::vector<Listing> &restore)
{
    std::vector<UniqueMalloc<ZOLTGROUP>> changed;
    ZOLTGROUP *raw = nullptr;
    if (ZOLTBDbCursorSetType(groups->pGRPName, BDB_CURSOR_FIRST) != 0) return -1;
    bool failed = false;
    const std::optional<account::NameFilter> filter = filterOf(map, restore);
    while (!failed &&
           group::nextGroupNaming(groups, &raw, ZOLT_GROUP_LOCAL | ZOLT_GROUP_DOMAIN, 0, filter ? &*filter : nullptr) == 0) {
        std::vector<std::string> members;
        const bool renamed = renamedMembers(*raw, map, members, failed);
        if (failed || !(restoreListed(restore, raw->szName, 0, members) || renamed)) continue;
        std::vector<const char *> pointers;
        for (const std::string &m : members) pointers.push_back(m.c_str());
        pointers.push_back(nullptr);
        ZOLTGROUP *group = nullptr;
        if (ZOLTGroupAlloc2(&group, raw->szName, raw->gid, pointers.data()) != 0) failed = true;
        changed.emplace_back(group);
    }
    const int walkCode = SLIBErrorGet();
    free(raw);
    if (failed) return -1;
    if (walkCode != SLIB_E_DBEND) return ZOLT_FAIL(-1, walkCode, "ZOLTGroupDBGetByCursor() error. zolterr=0x%04X", walkCode);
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
