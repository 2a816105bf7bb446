// The users of the set as the enumeration shows them.
#pragma once

#include <zolt/sz_list.h>

namespace zolt::user {

// Pushes the names of the users of the kinds in mask (ZOLT_USER_LOCAL, ZOLT_USER_DOMAIN)
// onto *list, under a shared lock of the user set. Their number, or -1.
int pushUsers(SLIBSzList **list, int mask);

}  // namespace zolt::user
