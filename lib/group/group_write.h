// Group operations for callers that rename users in every group: writes whose members are
// canonicalised against the user set the caller holds open (rather than against one opened
// for each write), and a walk that passes over the groups that cannot list the users.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <zolt/group.h>
#include <zolt/user.h>

#include "account/name_filter.h"

namespace zolt::group {

// ZOLTUserGetValidUserList against the open user set.
int validUserList(const std::vector<std::string> &names, ZOLTUSERDB *users, char **ppBuf, unsigned *pcbBuf);

// ZOLTGroupDBSet with the members canonicalised against the open user set.
int setGroupWithUsers(ZOLTGROUPDB *db, const char *oldKey, int cbOldKey, ZOLTGROUP *group, ZOLTUSERDB *users);

// ZOLTGroupDBGetByCursor that passes over, without unpacking them, the groups whose members
// the filter rules out (none with a null filter).
int nextGroupNaming(ZOLTGROUPDB *db, ZOLTGROUP **out, int mask, int all, const account::NameFilter *filter);
// True when the stored group value may be passed over: it unpacks (a damaged record fails
// the walk as it always did) and its members hold none of the filter's keys.
bool membersRuledOut(const account::NameFilter &filter, std::string_view value);

// The group under key (upper-cased name) as the walk with mask and all would see it: 1,
// unpacked into *out; 0 when there is none or the walk passes it over; -1 when it cannot
// be read or unpacked.
int groupByKey(ZOLTGROUPDB *db, std::string_view key, ZOLTGROUP **out, int mask, int all);

// The keys, in key order, of the groups whose members the filter cannot rule out, found
// without the walk: the groups whose lines in the group file the last dump wrote may name
// the filter's keys, and every group changed since (its line is stale); some may be gone
// or be groups the walk passes over. False when the file cannot be shown to be that
// version: the caller walks instead. The error state is left as it was.
bool groupsThatMayName(ZOLTGROUPDB *db, const account::NameFilter &filter, std::vector<std::string> &keys);

}  // namespace zolt::group
