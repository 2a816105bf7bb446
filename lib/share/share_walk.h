// A walk over the shares for callers that rename a few users in every access list: the
// shares whose lists cannot name those users are passed over without being unpacked.
#pragma once

#include <zolt/share.h>

#include "account/name_filter.h"

namespace zolt::share {

// ZOLTShareDBCursorGet that passes over the shares whose three access lists the filter
// rules out (none with a null filter); passedOver counts them.
int nextShareListing(ZOLTSHAREDB *db, ZOLTSHARE **out, const account::NameFilter *filter, int &passedOver);

}  // namespace zolt::share
