// A walk over the shares for callers that rename a few users in every access list: the
// shares whose lists cannot name those users are passed over without being unpacked.
#pragma once

#include <string>
#include <vector>

#include <zolt/share.h>

#include "account/name_filter.h"
#include "share/dumped_sections.h"

namespace zolt::share {

// ZOLTShareDBCursorGet that passes over the shares whose three access lists the filter
// rules out (none with a null filter); passedOver counts them.
int nextShareListing(ZOLTSHAREDB *db, ZOLTSHARE **out, const account::NameFilter *filter, int &passedOver);

// The keys, in key order, of the shares whose access lists the filter cannot rule out, found
// without the walk: the shares whose sections in the configuration the last dump wrote
// may name the filter's keys, and every share changed since (its section is stale); some
// may be gone. hasShares tells whether the set holds any share; dumped receives the
// configuration read, for the dump that follows (dumpShares). False when the
// configuration cannot be shown to be that version: the caller walks instead. The error
// state is left as it was.
bool sharesThatMayName(ZOLTSHAREDB *db, const account::NameFilter &filter, std::vector<std::string> &keys, bool &hasShares,
                       DumpedSections &dumped);

}  // namespace zolt::share
