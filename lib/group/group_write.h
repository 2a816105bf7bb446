// Group writes for callers that already hold the user set open: a group's members are
// canonicalised against that set rather than against one opened for each write.
#pragma once

#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/user.h>

namespace zolt::group {

// ZOLTUserGetValidUserList against the open user set.
int validUserList(const std::vector<std::string> &names, ZOLTUSERDB *users, char **ppBuf, unsigned *pcbBuf);

// ZOLTGroupDBSet with the members canonicalised against the open user set.
int setGroupWithUsers(ZOLTGROUPDB *db, const char *oldKey, int cbOldKey, ZOLTGROUP *group, ZOLTUSERDB *users);

}  // namespace zolt::group
