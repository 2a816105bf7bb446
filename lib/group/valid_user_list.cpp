// Canonical lists of user and group names: existing accounts only, in their stored
// spelling, without duplicates or "nobody", in input order.
#include <string.h>
#include <strings.h>

#include <set>
#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/sz_list.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/account_file.h"
#include "account/domain_accounts.h"
#include "group/group_write.h"

namespace zolt::group {

namespace {

// The stored spelling of the account under key, or empty when there is none.
std::string storedName(bool group, ZOLTGROUPDB *groups, ZOLTUSERDB *users, const std::string &key)
{
    char name[512];
    // Only a result of 1 counts as found; anything else gives an empty name.
    const int found = group ? ZOLTGroupDBCheckExists(groups, key.c_str(), static_cast<int>(key.size()), name, sizeof name)
                            : ZOLTUserDBCheckExists(users, key.c_str(), static_cast<int>(key.size()), name, sizeof name);
    return found == 1 ? std::string(name) : std::string();
}

int canonicalList(const std::vector<std::string> &names, ZOLTGROUPDB *groups, ZOLTUSERDB *users, char **ppBuf,
                  unsigned *pcbBuf)
{
    if (!users || !ppBuf || !pcbBuf) return ZOLT_FAIL(-1, SLIB_E_PARAM, "valid user list: bad parameters");
    // A domain entry cannot be checked against a set that needs rebuilding, so such entries are
    // kept as given below.
    const bool usersStale = ZOLTBDbDomainIsNeedToRebuild(users->pPWDName) == 1;
    const bool groupsStale = groups && ZOLTBDbDomainIsNeedToRebuild(groups->pGRPName) == 1;
    const bool inDomain = account::serverInDomain();
    std::set<std::string> seen;
    std::string out;
    for (const std::string &entry : names) {
        // Empty entries and "nobody" in any case are dropped.
        if (entry.empty() || strcasecmp(entry.c_str(), "nobody") == 0) continue;
        const bool domain = entry.find('\\') != std::string::npos;
        // Text taken as given must not be able to add an entry, a field or a line.
        if ((domain && !inDomain) || !account::fitsField(entry)) continue;
        std::string upper;
        if (!account::upperKey(entry, upper, 493))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed, str=%s", entry.c_str());
        // Duplicates are found by upper-cased key and the first spelling wins, so "Alice,ALICE"
        // keeps only "Alice".
        if (!seen.insert(upper).second) continue;
        // A leading '@' names a group: it is looked up without the '@' and gets it back on its
        // stored spelling; with no group set open this fails.
        const bool group = entry[0] == '@';
        if (group && !groups) return ZOLT_FAIL(-1, SLIB_E_FORMAT, "group entry %s without a group set", entry.c_str());
        std::string kept;
        if (domain && (group ? groupsStale : usersStale)) {
            kept = entry;
        } else {
            kept = storedName(group, groups, users, group ? upper.substr(1) : upper);
            if (!kept.empty() && group) kept = "@" + kept;
        }
        // Accounts that do not exist are dropped without an error.
        if (kept.empty()) continue;
        if (!out.empty()) out += ",";
        out += kept;
    }
    // An empty result is stored as an empty string.
    if (ZOLTCheckAndRealloc(reinterpret_cast<void **>(ppBuf), pcbBuf, static_cast<unsigned>(out.size() + 1)) != 0)
        return -1;
    memcpy(*ppBuf, out.c_str(), out.size() + 1);
    return 0;
}

std::vector<std::string> splitNames(const char *text)
{
    std::vector<std::string> names;
    // Empty pieces are kept here and dropped by canonicalList.
    for (std::string_view name : account::splitFields(text, ',')) names.emplace_back(name);
    return names;
}

}  // namespace

int validUserList(const std::vector<std::string> &names, ZOLTUSERDB *users, char **ppBuf, unsigned *pcbBuf)
{
    // No group set is passed, so any '@' entry fails with SLIB_E_FORMAT.
    return canonicalList(names, nullptr, users, ppBuf, pcbBuf);
}

}  // namespace zolt::group

extern "C" int ZOLTUserGetValidUserList(const char **ppNames, char **ppBuf, unsigned *pcbBuf)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppNames) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGetValidUserList: no names");
        std::vector<std::string> names;
        for (const char **name = ppNames; *name; ++name) names.emplace_back(*name);
        // A user set is opened and closed around each call.
        ZOLTUSERDB *users = ZOLTUserDBOpen();
        if (!users) return ZOLT_FAIL(-1, SLIB_E_OPEN, "ZOLTUserDBOpen failed");
        const int result = zolt::group::validUserList(names, users, ppBuf, pcbBuf);
        ZOLTUserDBClose(users);
        return result;
    });
}

extern "C" int ZOLTUserGetValidUserList2(const char *szNames, char **ppBuf, unsigned *pcbBuf, ZOLTGROUPDB *pGroupDb,
                                         ZOLTUSERDB *pUserDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szNames) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserGetValidUserList2: no names");
        // The caller's own sets are used; pGroupDb may be null when no '@' entries occur.
        return zolt::group::canonicalList(zolt::group::splitNames(szNames), pGroupDb, pUserDb, ppBuf, pcbBuf);
    });
}
