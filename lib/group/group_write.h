// Group operations for callers that rename users in every group: writes whose members are
// canonicalised against the user set the caller holds open (rather than against one opened
// for each write), and a walk that passes over the groups that cannot list the users.
#pragma once

#include <string>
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

}  // namespace zolt::group
