// The shares a rename may have to touch, found from the configuration the last dump wrote
// rather than by a walk over every share.
#include <algorithm>

#include <zolt/error.h>
#include <zolt/share.h>

#include "account/account_file.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "share/dumped_sections.h"
#include "share/share_walk.h"

namespace zolt::share {

namespace {

// Whether the set holds a share at all: the first record that is no control or kept one.
bool anyShare(ZOLTSHAREDB *db, bool &any)
{
    account::DbBuffer key, value;
    if (ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST) != 0) return false;
    any = ZOLTBDbCursorGet(db->pDb, 1, &key.data, &key.size, &value.data, &value.size) == 0;
    return any || SLIBErrorGet() == SLIB_E_DBEND;
}

bool collect(ZOLTSHAREDB *db, const account::NameFilter &filter, std::vector<std::string> &keys, bool &hasShares,
             DumpedSections &dumped)
{
    std::vector<std::string> changed;
    if (!account::changedKeys(db->pDb, changed) || !dumped.read(db->pDb, {})) return false;
    std::string_view lists[3];
    for (size_t i = 0; i < dumped.size(); ++i) {
        // A section laid out otherwise is kept as the configuration had it: it is looked up
        // all the same, though it is no share.
        if (dumped.accessLists(i, lists) &&
            std::none_of(lists, lists + 3, [&](std::string_view list) { return filter.mayName(list); }))
            continue;
        std::string key;
        if (!account::upperKey(dumped.nameAt(i), key)) return false;
        keys.push_back(std::move(key));
    }
    // A share changed since the dump may list anybody now.
    for (std::string &key : changed)
        if (!key.empty() && key[0] != '#') keys.push_back(std::move(key));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return anyShare(db, hasShares);
}

}  // namespace

bool sharesThatMayName(ZOLTSHAREDB *db, const account::NameFilter &filter, std::vector<std::string> &keys, bool &hasShares,
                       DumpedSections &dumped)
{
    const int code = SLIBErrorGet();
    keys.clear();
    const bool found = db && db->pDb && collect(db, filter, keys, hasShares, dumped);
    if (SLIBErrorGet() != code) SLIBErrorSet(code);
    return found;
}

}  // namespace zolt::share
