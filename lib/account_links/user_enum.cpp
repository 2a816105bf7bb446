// The user enumeration, which with ZOLT_USER_DOMAIN_USED also reads the share access lists
// and the group members for the domain users in use.
#include <string.h>

#include <set>
#include <string>

#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "account/account_file.h"
#include "account/account_lock.h"
#include "common/c_boundary.h"
#include "string/sz_owner.h"
#include "user/user_enum.h"

namespace zolt::account {

namespace {

// Pushes name once (pushed remembers the upper-cased names so far); false on a failed push.
bool pushOnce(SLIBSzList **list, std::set<std::string> &pushed, const std::string &name, int &count)
{
    std::string key;
    if (!account::upperKey(name, key, 984) || !pushed.insert(key).second) return true;
    if (SLIBSzListPush(list, name.c_str()) < 0) return ZOLT_FAIL(false, SLIBErrorGet(), "ListPush %s fail", name.c_str());
    ++count;
    return true;
}

// The domain users named in the read-write lists of shares, directly or through a domain
// group; a list naming "\domain users" brings in every domain user.
int pushDomainUsersInUse(SLIBSzList **list)
{
    ZOLTSHAREDB *shares = ZOLTShareDBOpen();
    if (!shares) return ZOLT_FAIL(-1, SLIB_E_OPEN, "ZOLTShareDBOpen failed");
    std::set<std::string> pushed;
    int count = 0;
    bool ok = ZOLTBDbCursorSetType(shares->pDb, BDB_CURSOR_FIRST) == 0, all = false;
    ZOLTSHARE *share = nullptr;
    while (ok && !all && ZOLTShareDBCursorGet(shares, &share) == 0) {
        for (std::string_view entry : account::splitFields(share->szWriteList, ',')) {
            const std::string name(entry);
            if (name.empty()) continue;
            if (name[0] != '@') {
                if (name.find('\\') != std::string::npos) ok = pushOnce(list, pushed, name, count);
            } else if (strcasestr(name.c_str(), "\\domain users")) {
                SzListOwner everyone(PslSLIBSzListAlloc(1024));
                const int n = everyone ? ZOLTUserEnum(everyone.addr(), ZOLT_USER_DOMAIN) : -1;
                for (int i = 0; ok && i < n; ++i) ok = pushOnce(list, pushed, SzSLIBSzListGet(everyone.get(), i), count);
                ok = ok && n >= 0;
                all = true;
                break;
            } else {
                SzListOwner members(PslSLIBSzListAlloc(1024));
                if (members && ZOLTGroupListMember(name.c_str() + 1, members.addr()) == 0)
                    for (int i = 0; ok && i < members->nItem; ++i) {
                        const std::string member = SzSLIBSzListGet(members.get(), i);
                        if (member.find('\\') != std::string::npos) ok = pushOnce(list, pushed, member, count);
                    }
            }
            if (!ok) break;
        }
    }
    free(share);
    ZOLTShareDBClose(shares);
    return ok ? count : -1;
}

int enumUsers(SLIBSzList **list, int mask)
{
    if (!list || !*list || !(mask & 7)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserEnum: bad parameters");
    int inUse = 0;
    if (mask & ZOLT_USER_DOMAIN_USED) {
        // The three locks together, in their table order: the walk reads users, groups and shares.
        AccountLock smb(SLIB_LOCK_PW | SLIB_LOCK_GR | SLIB_LOCK_SMB | SLIB_LOCK_SH);
        if (!smb) return ZOLT_FAIL(-1, SLIB_E_LOCK, "lock of the share configuration failed");
        inUse = pushDomainUsersInUse(list);
        if (inUse < 0) return -1;
        if (!(mask & (ZOLT_USER_LOCAL | ZOLT_USER_DOMAIN))) return inUse;
    }
    const int walked = user::pushUsers(list, mask);
    return walked < 0 ? -1 : inUse + walked;
}

}  // namespace

}  // namespace zolt::account

using namespace zolt::account;

extern "C" int ZOLTUserEnum(SLIBSzList **ppList, int iMask)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return enumUsers(ppList, iMask); });
}

extern "C" int ZOLTUserPushDUserUsed(SLIBSzList **ppList)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppList || !*ppList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserPushDUserUsed: no list");
        return pushDomainUsersInUse(ppList);
    });
}
