// Deleting a user's records from the open user set: ZOLTUserDBDelete, and the same step
// within a write that replaces the user (a rename).
#pragma once

#include <zolt/user.h>

namespace zolt::user {

// Deletes the user under key. inWrite: within a write of the set that has marked it
// unsaved, noted key as changed and taken the id mark away already.
int deleteUser(ZOLTUSERDB *db, const char *key, bool inWrite);

}  // namespace zolt::user
