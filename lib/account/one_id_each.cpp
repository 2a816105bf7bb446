/*
 * Sets, reads and takes away a mark in the id database, a 4-byte 1 under a reserved key.
 * OneIdEachHold deletes it in begin and puts it back in end, so the mark is absent while a change
 * is under way.
 */
#include "account/one_id_each.h"

#include <string_view>

#include "account/cache_value.h"

namespace zolt::account {

namespace {

constexpr std::string_view kOneIdEachKey = "#ZOLT@ONE@ID@EACH";  // a 4-byte 1, stored without NUL like the ids' other numbers

}  // namespace


bool oneIdEach(ZOLTBDB *ids)
{
    const int code = SLIBErrorGet();
    int32_t value = 0;
    const bool marked = getInt(ids, kOneIdEachKey, value) && value == 1;
    // A missing mark is a plain false, with the caller's error state kept.
    if (SLIBErrorGet() != code) SLIBErrorSet(code);
    return marked;
}

bool markOneIdEach(ZOLTBDB *ids) { return setInt(ids, kOneIdEachKey, 1); }

bool OneIdEachHold::begin(ZOLTBDB *ids)
{
    ids_ = ids;
    const int code = SLIBErrorGet();
    held_ = ZOLTBDbDelete(ids, kOneIdEachKey.data(), static_cast<unsigned>(kOneIdEachKey.size())) == 0;
    if (held_) return true;
    // Any failure but a missing mark fails begin.
    if (SLIBErrorGet() != SLIB_E_NOTFOUND) return false;
    SLIBErrorSet(code);  // no mark to take away
    return true;
}

// The mark is set again only when begin took one away.
bool OneIdEachHold::end() { return !held_ || markOneIdEach(ids_); }

}  // namespace zolt::account
