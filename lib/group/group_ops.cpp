// Record-level group operations: existence, set, delete, walk, free gids.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "group/group_set_layout.h"
#include "account/account_file.h"
#include "account/account_name.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "account/one_id_each.h"
#include "group/group_write.h"

namespace zolt::group {

namespace {

// Each operation below needs all three files: the name file (key to stored line), the gid file
// (gidKey of a gid to group key) and the description file.
bool setOpen(const ZOLTGROUPDB *db) { return db && db->pGRPName && db->pGRPGID && db->pGRPDesc; }

// Deleter for records from ZOLTGroupAlloc: a record is one allocation, so one free releases its
// name and member texts too.
struct GroupFree {
    void operator()(ZOLTGROUP *g) const { free(g); }
};

// Takes cbKey bytes of key, so the key need not end in a nul; setGroupWithUsers and storedName
// read a result of 1 as "the group exists".
int checkExists(ZOLTGROUPDB *db, const char *key, int cbKey, char *name, int cbName)
{
    if (!setOpen(db) || !key || cbKey < 0) return ZOLT_FAIL(0, SLIB_E_PARAM, "ZOLTGroupDBCheckExists: bad parameters");
    return account::copyRecordName(db->pGRPName, std::string_view(key, static_cast<size_t>(cbKey)), name, cbName,
                                   SLIB_E_NOGROUP);
}

// Deletes the group under key. noted: the caller has marked the set unsaved, noted key as
// changed and taken the id mark away already (a rename within ZOLTGroupDBSet).
int deleteGroup(ZOLTGROUPDB *db, const char *key, bool noted = false)
{
    if (!setOpen(db) || !key) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBDelete: bad parameters");
    // A backslash in the key marks a domain group; only local groups are deleted here.
    if (strchr(key, '\\')) return ZOLT_FAIL(-1, SLIB_E_PARAM, "not a local group: %s", key);
    std::string value;
    if (!account::getText(db->pGRPName, key, value)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
    // The record is unpacked only to learn its gid, for the system-group check and for the gid
    // file entry to remove.
    std::unique_ptr<ZOLTGROUP, GroupFree> group(ZOLTGroupAlloc(value.c_str()));
    if (!group) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBUnpack failed. zolterr=0x%04X", SLIBErrorGet());
    // Gids from 0 up to ZOLT_GID_FIRST_FREE - 1 are system groups and cannot be deleted; the quiet
    // SLIB_E_GROUPSYS is what setGroupWithUsers looks for to update such a group in place.
    if (group->gid >= 0 && group->gid < ZOLT_GID_FIRST_FREE) return ZOLT_FAIL_QUIET(-1, SLIB_E_GROUPSYS);
    account::OneIdEachHold ids;
    // Unless the caller did it, the set is marked unsaved and the key noted before anything is
    // removed, and the id hold begins before the gid entry goes; the first failing step returns -1
    // and skips the rest.
    if ((!noted && (!account::markUnsaved(groupSetSpec(), db) || !account::noteChanged(db->pGRPName, key) ||
                    !ids.begin(db->pGRPGID))) ||
        !account::deleteIdEntry(db->pGRPGID, gidKey(group->gid), key) || !account::deleteText(db->pGRPName, key) ||
        !account::deleteText(db->pGRPDesc, key))
        return -1;
    // With noted set the caller owns the hold and ends it; otherwise ending the hold here decides
    // the result.
    return noted || ids.end() ? 0 : -1;
}

// The gid of the stored group under key; -2 when it cannot be read (no gid is that).
long storedGid(ZOLTGROUPDB *db, const std::string &key)
{
    std::string line;
    long gid;
    // For example "staff:x:100:alice" splits into four fields and gives 100; a missing key, any
    // other field count or an unparsable gid field gives -2.
    const auto fields = account::getText(db->pGRPName, key, line) ? account::splitFields(line) : std::vector<std::string_view>{};
    return fields.size() == 4 && account::parseDecimal(fields[2], gid) ? gid : -2;
}

// The stored line of group line fields, with members canonicalised against the open user
// set, or against a set opened for the purpose when there is none.
bool packLine(const struct group &fields, ZOLTUSERDB *users, std::string &line)
{
    std::vector<const char *> names;
    // A null gr_mem gives an empty member list.
    for (char **member = fields.gr_mem; member && *member; ++member) names.push_back(*member);
    char *members = nullptr;
    unsigned cb = 0;
    int result;
    // With no open user set, ZOLTUserGetValidUserList opens one itself and takes a null-terminated
    // array, hence the pushed nullptr.
    if (users) {
        result = validUserList(std::vector<std::string>(names.begin(), names.end()), users, &members, &cb);
    } else {
        names.push_back(nullptr);
        result = ZOLTUserGetValidUserList(names.data(), &members, &cb);
    }
    // The line has the form name:password:gid:members, for example "staff:x:100:alice,bob";
    // members is freed on both paths before a failure is reported.
    if (result == 0)
        line = std::string(fields.gr_name) + ":" + fields.gr_passwd + ":" + std::to_string(static_cast<int>(fields.gr_gid)) +
               ":" + members;
    free(members);
    if (result != 0) return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTUserGetValidUserList() failed! zolterr=0x%04X", SLIBErrorGet());
    return true;
}

// The stored line of a group record with canonical members.
bool groupLine(const ZOLTGROUP &group, ZOLTUSERDB *users, std::string &line)
{
    struct group fields;
    // ZOLTGroupToUnixGroup points the fields at the record's own texts and at "x" for the
    // password, so the stored password field is "x".
    return ZOLTGroupToUnixGroup(&group, &fields) == 0 && packLine(fields, users, line);
}

}  // namespace

int setGroupWithUsers(ZOLTGROUPDB *db, const char *oldKey, int cbOldKey, ZOLTGROUP *group, ZOLTUSERDB *users)
{
    if (!setOpen(db) || !group) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBSet: bad parameters");
    if (!group->szName || !ZOLTGroupIsValidName(group->szName))
        return ZOLT_FAIL(-1, SLIB_E_GROUPREC, "group name [%s] is not valid", group->szName ? group->szName : "");
    if (group->iType == ZOLT_GROUP_DOMAIN || strchr(group->szName, '\\'))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "Cannot set not-local group. group name=[%s]", group->szName);
    std::string key;
    if (!account::upperKey(group->szName, key, 129))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed, str=%s.", group->szName);
    // For example oldKey "STAFFX" with cbOldKey 5 gives "STAFF"; a cbOldKey of 0 or less reads
    // oldKey up to its nul.
    const std::string old =
        oldKey ? std::string(oldKey, cbOldKey > 0 ? strnlen(oldKey, static_cast<size_t>(cbOldKey)) : strlen(oldKey)) : "";
    // Only a new name, for a new group or a rename, has to pass acceptsNewName; an update under
    // the same key does not.
    if ((!oldKey || old != key) && !account::acceptsNewName(group->szName, SLIB_E_GROUPREC)) return -1;
    bool inPlace = false, keepsId = true;
    // The set is marked unsaved and both the new and, on a rename, the old key are noted before
    // any write, so the next dump rewrites their lines.
    if (!account::markUnsaved(groupSetSpec(), db) || !account::noteChanged(db->pGRPName, key) ||
        (oldKey && old != key && !account::noteChanged(db->pGRPName, old)))
        return -1;
    account::OneIdEachHold ids;
    if (oldKey) {
        // A rename onto another group's name would overwrite that group.
        if (old != key && checkExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1)
            return ZOLT_FAIL_QUIET(-1, SLIB_E_GROUPEXIST);
        std::string desc;
        // A missing description (SLIB_E_NOTFOUND) is allowed; any other failure to read it aborts.
        const bool hasDesc = account::getText(db->pGRPDesc, old, desc);
        if (!hasDesc && SLIBErrorGet() != SLIB_E_NOTFOUND) return -1;
        // The hold begins before deleteGroup, which with noted set begins none of its own.
        if (!ids.begin(db->pGRPGID)) return -1;
        if (deleteGroup(db, old.c_str(), true) != 0) {
            // Only an unrenamed system group other than USERS gets past a failed delete; renaming
            // a system group, or any other failure, returns -1.
            if (SLIBErrorGet() != SLIB_E_GROUPSYS || old != key || key == "USERS") return -1;
            // A system group updated in place keeps its gid record.
            inPlace = true;
            // keepsId is true only when the stored gid equals the new one; it decides below
            // whether ids.end() is called.
            keepsId = storedGid(db, key) == group->gid;
        }
        // The description line keeps everything from its first ':' on and takes the new spelling
        // of the name before it, e.g. "staff:Staff members" with name "Staff" becomes "Staff:Staff
        // members".
        if (hasDesc && !account::setText(db->pGRPDesc, key, group->szName + desc.substr(desc.find(':'))))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "storing the description of %s failed", key.c_str());
    }
    std::string line;
    if (!groupLine(*group, users, line)) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBPackFromUnix failed. zolterr=0x%04X", SLIBErrorGet());
    if (!account::setText(db->pGRPName, key, line))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pGRPName failed, str=%s. zolterr=0x%04X", key.c_str(), SLIBErrorGet());
    // A new group begins the hold here; an existing one began it before the delete.
    if (!oldKey && !ids.begin(db->pGRPGID)) return -1;
    // An in-place update leaves the gid file as it was.
    if (!inPlace && !account::setText(db->pGRPGID, gidKey(group->gid), key))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pGRPGID failed. zolterr=0x%04X", SLIBErrorGet());
    if (keepsId && !ids.end()) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet pGRPGID failed. zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

namespace {

// A gid field the unpack takes: a decimal number (the common short ones told at once).
bool gidField(std::string_view field)
{
    // One to nine digits always fit and are taken at once; anything else, such as a sign or ten or
    // more digits, is left to parseDecimal.
    if (!field.empty() && field.size() < 10 && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    long gid;
    return account::parseDecimal(field, gid);
}

}  // namespace

// Finds the first three colons; with fewer than three, an empty name, a ':' inside the members or
// a gid field the unpack rejects, it returns false so the walk still unpacks that record and fails
// on it; only a well-formed line reaches filter.mayName. E.g. "staff:x:100:alice,bob" has members
// "alice,bob".
bool membersRuledOut(const account::NameFilter &filter, std::string_view value)
{
    // The four fields name:password:gid:members, found in place.
    const std::string_view text = value.substr(0, value.find('\0'));  // as the unpack reads it
    size_t colons[3];
    // Each pass starts the next search just past the colon found last.
    for (size_t i = 0, from = 0; i < 3; from = colons[i++] + 1)
        if ((colons[i] = text.find(':', from)) == std::string_view::npos) return false;
    const std::string_view members = text.substr(colons[2] + 1);
    return colons[0] > 0 && members.find(':') == std::string_view::npos &&
           gidField(text.substr(colons[1] + 1, colons[2] - colons[1] - 1)) && !filter.mayName(members);
}

namespace {

// Whether the walk yields the group stored under key with value: 1, unpacked into *out;
// 0 when its kind or id passes it over; -1 when it cannot be unpacked.
int yielded(std::string_view key, std::string_view value, ZOLTGROUP **out, int mask, int all)
{
    // The value is copied to get the terminating nul the unpack needs.
    const std::string text(value);
    if (ZOLTGroupDBUnpack(text.c_str(), out) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTGroupDBUnpack failed. zolterr=0x%04X", SLIBErrorGet());
    const bool domain = key.find('\\') != std::string_view::npos;
    if (!(mask & (domain ? ZOLT_GROUP_DOMAIN : ZOLT_GROUP_LOCAL))) return 0;
    // Unless all is set, local system groups (gid 0 up to ZOLT_GID_FIRST_FREE - 1) are passed
    // over, except USERS; domain groups never are.
    if (!all && !domain && (*out)->gid >= 0 && (*out)->gid < ZOLT_GID_FIRST_FREE && key != "USERS") return 0;
    return 1;
}

}  // namespace

int nextGroupNaming(ZOLTGROUPDB *db, ZOLTGROUP **out, int mask, int all, const account::NameFilter *filter)
{
    // Reads the pair at the cursor and moves the cursor on before judging it, so a skipped or
    // failing record is not read again; the end of the set returns -1 with SLIB_E_DBEND kept,
    // other read failures -1 with SLIB_E_NOGROUP.
    if (!setOpen(db) || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBGetByCursor: bad parameters");
    account::DbBuffer key, value;
    for (;;) {
        if (ZOLTBDbCursorGet(db->pGRPName, 1, &key.data, &key.size, &value.data, &value.size) != 0)
            return SLIBErrorGet() == SLIB_E_DBEND ? -1 : ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
        if (ZOLTBDbCursorSetType(db->pGRPName, BDB_CURSOR_NEXT) != 0) return -1;
        if (filter && membersRuledOut(*filter, value.text())) continue;
        const int r = yielded(key.text(), value.text(), out, mask, all);
        if (r != 0) return r > 0 ? 0 : -1;
    }
}

int groupByKey(ZOLTGROUPDB *db, std::string_view key, ZOLTGROUP **out, int mask, int all)
{
    if (!setOpen(db) || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBGetByCursor: bad parameters");
    std::string value;
    // A missing key is 0 with SLIB_E_NOGROUP, like a group the walk passes over; any other read
    // failure is -1.
    if (!account::getText(db->pGRPName, key, value))
        return SLIBErrorGet() == SLIB_E_NOTFOUND ? ZOLT_FAIL_QUIET(0, SLIB_E_NOGROUP) : ZOLT_FAIL_QUIET(-1, SLIB_E_NOGROUP);
    return yielded(key, value, out, mask, all);
}

namespace {

int freeGid(ZOLTGROUPDB *db)
{
    if (!setOpen(db)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupGetFreeGid: set not open");
    // The gid file, the key of its current-gid entry, the free range ZOLT_GID_FIRST_FREE to
    // ZOLT_GID_LAST_FREE and the key format are passed to account::freeId.
    return account::freeId(db->pGRPGID, kCurrentGidKey, ZOLT_GID_FIRST_FREE, ZOLT_GID_LAST_FREE, gidKey, SLIB_E_NOGID);
}

}  // namespace

}  // namespace zolt::group

using namespace zolt::group;

extern "C" int ZOLTGroupDBCheckExists(ZOLTGROUPDB *pGroupDb, const char *szKey, int cbKey, char *szName, int cbName)
{
    return ZOLT_C_BOUNDARY(0, [&] { return checkExists(pGroupDb, szKey, cbKey, szName, cbName); });
}

extern "C" int ZOLTGroupDBSet(ZOLTGROUPDB *pGroupDb, const char *szOldKey, int cbOldKey, ZOLTGROUP *pGroup)
{
    // With no user set given, each member list is canonicalised against a user set opened for this
    // call.
    return ZOLT_C_BOUNDARY(-1, [&] { return setGroupWithUsers(pGroupDb, szOldKey, cbOldKey, pGroup, nullptr); });
}

extern "C" int ZOLTGroupToUnixGroup(const ZOLTGROUP *pGroup, struct group *pFields)
{
    if (!pGroup || !pGroup->szName || !pFields) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupToUnixGroup: bad parameters");
    // Static so gr_passwd stays valid after the return; the other fields point into the record and
    // live only as long as it does.
    static char password[] = "x";
    pFields->gr_name = pGroup->szName;
    pFields->gr_passwd = password;
    pFields->gr_gid = static_cast<gid_t>(pGroup->gid);
    pFields->gr_mem = pGroup->ppMembers;
    return 0;
}

extern "C" int ZOLTGroupDBPackFromUnix(const struct group *pFields, char **ppBuf, unsigned *pcbBuf)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!pFields || !pFields->gr_name || !pFields->gr_passwd || !ppBuf || !pcbBuf)
            return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBPackFromUnix: bad parameters");
        std::string line;
        if (!packLine(*pFields, nullptr, line)) return -1;
        void *block = *ppBuf;
        // The buffer in *ppBuf, of *pcbBuf bytes, is grown to hold the line and its nul; the
        // result counts that nul, so "staff:x:100:" gives 13.
        if (ZOLTCheckAndRealloc(&block, pcbBuf, static_cast<unsigned>(line.size() + 1)) != 0) {
            *ppBuf = nullptr;
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTCheckAndRealloc() failed! zolterr=0x%04X", SLIBErrorGet());
        }
        memcpy(block, line.c_str(), line.size() + 1);
        *ppBuf = static_cast<char *>(block);
        return static_cast<int>(line.size() + 1);
    });
}

extern "C" int ZOLTGroupDBDelete(ZOLTGROUPDB *pGroupDb, const char *szKey, int cbKey)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!szKey || cbKey < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBDelete: no key");
        // The key is copied into a string so szKey need not end in a nul.
        return deleteGroup(pGroupDb, std::string(szKey, static_cast<size_t>(cbKey)).c_str());
    });
}

extern "C" int ZOLTGroupDBGetByCursor(ZOLTGROUPDB *pGroupDb, ZOLTGROUP **ppGroup, int iTypeMask, int fAll)
{
    // A null filter passes over no groups for their members.
    return ZOLT_C_BOUNDARY(-1, [&] { return nextGroupNaming(pGroupDb, ppGroup, iTypeMask, fAll, nullptr); });
}

extern "C" int ZOLTGroupGetFreeGid(ZOLTGROUPDB *pGroupDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return freeGid(pGroupDb); });
}
