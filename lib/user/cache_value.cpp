/*
 * Reads and writes text and 32-bit integer values in a ZOLTBDB store and finds its last key with a
 * cursor. Text keys and values are stored with their terminating NUL, so their stored size is
 * their length plus one. Integer keys are stored without it, and integer values as their four raw
 * bytes. DbBuffer takes the block the store hands back and frees it on destruction.
 */
#include "user/cache_value.h"

#include <stdlib.h>
#include <string.h>

#include <zolt/error.h>

namespace zolt::account {

DbBuffer::~DbBuffer() { free(data); }

std::string_view DbBuffer::text() const
{
    // Null data gives an empty view whatever size holds.
    std::string_view bytes(static_cast<const char *>(data), data ? size : 0);
    // Drops one trailing NUL: stored "ab\0" of size 3 gives "ab".
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

bool getText(ZOLTBDB *db, std::string_view key, std::string &value)
{
    // The copy supplies a terminator that the string_view may lack.
    const std::string stored(key);
    DbBuffer buffer;
    if (ZOLTBDbGet(db, stored.c_str(), static_cast<unsigned>(stored.size() + 1), &buffer.data, &buffer.size) != 0)
        return false;
    value = buffer.text();
    return true;
}

bool setText(ZOLTBDB *db, std::string_view key, std::string_view value)
{
    const std::string k(key), v(value);
    return ZOLTBDbSet(db, k.c_str(), static_cast<unsigned>(k.size() + 1), v.c_str(), static_cast<unsigned>(v.size() + 1)) == 0;
}

bool deleteText(ZOLTBDB *db, std::string_view key)
{
    const std::string k(key);
    // Deleting an absent key counts as success when the store reports SLIB_E_NOTFOUND.
    return ZOLTBDbDelete(db, k.c_str(), static_cast<unsigned>(k.size() + 1)) == 0 || SLIBErrorGet() == SLIB_E_NOTFOUND;
}

bool getInt(ZOLTBDB *db, std::string_view key, int32_t &value)
{
    DbBuffer buffer;
    // Without the NUL, this key differs from a text key with the same characters.
    if (ZOLTBDbGet(db, key.data(), static_cast<unsigned>(key.size()), &buffer.data, &buffer.size) != 0) return false;
    // A stored value of any other size is refused with SLIB_E_DBGET.
    if (buffer.size != sizeof value) {
        SLIBErrorSet(SLIB_E_DBGET);
        return false;
    }
    memcpy(&value, buffer.data, sizeof value);
    return true;
}

bool setInt(ZOLTBDB *db, std::string_view key, int32_t value)
{
    return ZOLTBDbSet(db, key.data(), static_cast<unsigned>(key.size()), &value, sizeof value) == 0;
}

bool lastKey(ZOLTBDB *db, std::string &key)
{
    DbBuffer k, v;
    if (ZOLTBDbCursorSetType(db, BDB_CURSOR_LAST) != 0) return false;
    if (ZOLTBDbCursorGet(db, 1, &k.data, &k.size, &v.data, &v.size) != 0) return false;
    // text() strips the stored terminator.
    key = k.text();
    return true;
}

}  // namespace zolt::account
