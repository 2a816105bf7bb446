// The group record: header, member pointer array, name and member texts in one allocation.
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>
#include <vector>

#include <zolt/group.h>
#include <zolt/sz_list.h>
#include <zolt/unicode.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/account_file.h"

namespace {

// Whether text lies inside the cbAlloc bytes that begin at the record's header.
bool pointsInto(const ZOLTGROUP *group, const char *text)
{
    if (!group || !text) return false;
    const char *begin = reinterpret_cast<const char *>(group);
    return text >= begin && text < begin + group->cbAlloc;
}

int allocGroup(ZOLTGROUP **ppGroup, const char *name, int gid, const char *const *members)
{
    if (!ppGroup || !name || !members) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupAlloc2: bad parameters");
    std::vector<std::string> kept;
    // A name or member inside *ppGroup could be moved by the reallocation or overwritten by the
    // copies below, so it is refused.
    if (pointsInto(*ppGroup, name)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupAlloc2: name inside the record");
    for (const char *const *member = members; *member; ++member) {
        if (pointsInto(*ppGroup, *member)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupAlloc2: member inside the record");
        // Empty members and "nobody" (exact case) are dropped.
        if (**member && strcmp(*member, "nobody") != 0) kept.emplace_back(*member);
    }
    // Layout: header, kept.size() + 1 member pointers, then the name and each member with their
    // nuls; e.g. "staff" with alice and bob needs sizeof(ZOLTGROUP) + 3 pointers + 6 + 6 + 4
    // bytes.
    size_t need = sizeof(ZOLTGROUP) + (kept.size() + 1) * sizeof(char *) + strlen(name) + 1;
    for (const std::string &member : kept) need += member.size() + 1;
    // An existing record is passed with its size so the block can be reused or grown.
    unsigned cbAlloc = *ppGroup ? (*ppGroup)->cbAlloc : 0;
    void *block = *ppGroup;
    if (ZOLTCheckAndRealloc(&block, &cbAlloc, static_cast<unsigned>(need)) != 0) {
        *ppGroup = static_cast<ZOLTGROUP *>(block);
        return -1;
    }
    ZOLTGROUP *group = static_cast<ZOLTGROUP *>(block);
    *ppGroup = group;
    group->ppMembers = reinterpret_cast<char **>(group + 1);
    char *at = reinterpret_cast<char *>(group->ppMembers + kept.size() + 1);
    const size_t nameLength = strlen(name);
    memcpy(at, name, nameLength + 1);
    group->szName = at;
    at += nameLength + 1;
    for (size_t i = 0; i < kept.size(); ++i) {
        memcpy(at, kept[i].c_str(), kept[i].size() + 1);
        group->ppMembers[i] = at;
        at += kept[i].size() + 1;
    }
    group->ppMembers[kept.size()] = nullptr;
    group->gid = gid;
    group->iType = strchr(group->szName, '\\') ? ZOLT_GROUP_DOMAIN : ZOLT_GROUP_LOCAL;
    // cbAlloc is the block's size, which can exceed need when an old block was reused.
    group->cbAlloc = cbAlloc;
    return 0;
}

int unpackGroup(const char *value, ZOLTGROUP **ppGroup)
{
    if (!value || !ppGroup) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBUnpack: bad parameters");
    const auto fields = zolt::account::splitFields(value);
    // The line must have exactly four ':' fields and a nonempty name.
    if (fields.size() != 4) return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    if (fields[0].empty()) return ZOLT_FAIL_QUIET(-1, SLIB_E_GROUPREC);
    long gid;
    if (!zolt::account::parseDecimal(fields[2], gid)) return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    std::vector<std::string> members;
    if (!fields[3].empty())
        for (std::string_view member : zolt::account::splitFields(fields[3], ',')) members.emplace_back(member);
    std::vector<const char *> pointers;
    for (const std::string &member : members) pointers.push_back(member.c_str());
    pointers.push_back(nullptr);
    return allocGroup(ppGroup, std::string(fields[0]).c_str(), static_cast<int>(gid), pointers.data());
}

}  // namespace

extern "C" int ZOLTGroupAlloc2(ZOLTGROUP **ppGroup, const char *szName, int iGid, const char **ppMembers)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return allocGroup(ppGroup, szName, iGid, ppMembers); });
}

extern "C" int ZOLTGroupDBUnpack(const char *szValue, ZOLTGROUP **ppGroup)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return unpackGroup(szValue, ppGroup); });
}

extern "C" ZOLTGROUP *ZOLTGroupAlloc(const char *szValue)
{
    // Starting from null makes the unpack allocate; on failure whatever it left is freed.
    ZOLTGROUP *group = nullptr;
    if (ZOLTGroupDBUnpack(szValue, &group) != 0) {
        free(group);
        return nullptr;
    }
    return group;
}

extern "C" int ZOLTGroupIsValidName(const char *szName)
{
    // A group name must be a valid user name of at most ZOLT_GROUP_NAME_MAX_CHARS UTF-8
    // characters.
    return ZOLTUserIsValidName(szName) && SLIBUnicodeUTF8StrCountChar(szName) <= ZOLT_GROUP_NAME_MAX_CHARS ? 1 : 0;
}
