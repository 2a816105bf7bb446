/*
 * Reads and writes the text and integer records of the account cache files, holding each buffer
 * the record layer fills in a DbBuffer so it is freed on every return. Text keys and values are
 * stored with their NUL counted in the length, while integer control records carry none. The
 * looping cursor reads set the position type once, switch to NEXT after the first get, and take
 * SLIB_E_DBEND as a normal end. sourcesUnchanged and markUnsaved compare each source file's mtime
 * with the stored sync time, where the complement of the mtime marks a cache holding unsaved
 * changes; freeId scans the id file for the next unused id.
 */
#include "account/cache_value.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <zolt/error.h>
#include <zolt/sz_list.h>

#include "bdb/cache_file.h"
#include "bdb/source_stamp.h"
#include "common/fail.h"

namespace zolt::account {

DbBuffer::~DbBuffer() { free(data); }

std::string_view DbBuffer::text() const
{
    // data is null until the record layer fills it, so the size is ignored then and the view is
    // empty.
    std::string_view bytes(static_cast<const char *>(data), data ? size : 0);
    // Only one trailing NUL is dropped: text records keep theirs in the stored length, and integer
    // records have none to drop.
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

bool getText(ZOLTBDB *db, std::string_view key, std::string &value)
{
    const std::string stored(key);
    DbBuffer buffer;
    // The key length counts its NUL so it matches the key exactly as setText stored it; "bob" is
    // looked up as 4 bytes.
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
    // An absent key counts as done, so deleting something already gone still succeeds.
    return ZOLTBDbDelete(db, k.c_str(), static_cast<unsigned>(k.size() + 1)) == 0 || SLIBErrorGet() == SLIB_E_NOTFOUND;
}

int copyRecordName(ZOLTBDB *db, std::string_view key, char *name, int cbName, int absentCode)
{
    std::string value;
    if (!getText(db, key, value)) return ZOLT_FAIL_QUIET(0, absentCode);
    if (!name) return 1;
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return ZOLT_FAIL_QUIET(0, SLIB_E_FORMAT);
    // The name and its NUL must fit: for "bob:..." the colon is at 3, so cbName must be at least
    // 4.
    if (cbName <= 0 || colon >= static_cast<size_t>(cbName)) return ZOLT_FAIL_QUIET(0, SLIB_E_BUFSIZE);
    memcpy(name, value.data(), colon);
    name[colon] = '\0';
    return 1;
}

bool getInt(ZOLTBDB *db, std::string_view key, int32_t &value)
{
    DbBuffer buffer;
    // Integer control keys are stored without a NUL, unlike text keys, so only key.size() bytes
    // are passed.
    if (ZOLTBDbGet(db, key.data(), static_cast<unsigned>(key.size()), &buffer.data, &buffer.size) != 0) return false;
    // A value of any other size is not one of these integers, so it is refused rather than partly
    // copied.
    if (buffer.size != sizeof value)
        return ZOLT_FAIL(false, SLIB_E_DBGET, "record %.*s holds %u bytes, not a number", static_cast<int>(key.size()),
                         key.data(), buffer.size);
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
    // The 1 passes over control records, so the key returned is that of the last account record.
    if (ZOLTBDbCursorGet(db, 1, &k.data, &k.size, &v.data, &v.size) != 0) return false;
    key = k.text();
    return true;
}

}  // namespace zolt::account

namespace zolt::account {

bool valuesUnder(ZOLTBDB *db, std::string_view key, std::vector<std::string> &values)
{
    DbBuffer k, v;
    const std::string wanted(key);
    // A SET cursor looks up the key already in the key buffer, so the buffer is filled with the
    // key and its NUL first.
    if (ZOLTCheckAndRealloc(&k.data, &k.size, static_cast<unsigned>(wanted.size() + 1)) != 0) return false;
    memcpy(k.data, wanted.c_str(), wanted.size() + 1);
    k.size = static_cast<unsigned>(wanted.size() + 1);
    if (ZOLTBDbCursorSetType(db, BDB_CURSOR_SET) != 0) return false;
    for (bool first = true;; first = false) {
        if (ZOLTBDbCursorGet(db, 0, &k.data, &k.size, &v.data, &v.size) != 0) return SLIBErrorGet() == SLIB_E_DBEND;
        if (first && ZOLTBDbCursorSetType(db, BDB_CURSOR_NEXT) != 0) return false;
        // Duplicates of one key sit next to each other, so the first different key ends the list.
        if (k.text() != wanted) return true;
        values.emplace_back(v.text());
    }
}

bool deleteIdEntry(ZOLTBDB *db, std::string_view idKey, std::string_view name)
{
    std::vector<std::string> names;
    // Every record under the id is removed and the others are written back, because only the whole
    // key can be deleted.
    if (!valuesUnder(db, idKey, names) || !deleteText(db, idKey)) return false;
    bool removed = false;
    for (const std::string &other : names) {
        // Only the first match is dropped: for values alice, bob, alice and name alice, bob and
        // alice are stored again.
        if (!removed && other == name) {
            removed = true;
            continue;
        }
        if (!setText(db, idKey, other)) return false;
    }
    return true;
}


bool sourcesUnchanged(const bdb::CacheSetSpec &layout, void *set)
{
    for (size_t i = 0; i < layout.files.size(); ++i) {
        const bdb::CacheFileSpec &file = layout.files[i];
        // Files with no source, or not marked to be compared, have nothing to check against.
        if (!file.source || !file.compared) continue;
        struct stat st;
        if (stat(file.source, &st) != 0) continue;  // a missing source is written afresh
        int32_t stored;
        const int32_t mtime = static_cast<int32_t>(st.st_mtime);
        ZOLTBDB *db = bdb::fileOf(layout, set, i);
        // The stored time may be the mtime or its complement left by markUnsaved; either means the
        // same source version, and the stamp must match as well.
        if (ZOLTBDbConfSyncTimeGet(db, &stored) != 0 || (stored != mtime && stored != ~mtime) ||
            bdb::sourceStampMatches(db, st) != 1)
            return ZOLT_FAIL(false, SLIB_E_WRITE, "%s changed since the cache was built from it; not written back", file.source);
    }
    return true;
}

bool markUnsaved(const bdb::CacheSetSpec &layout, void *set)
{
    // The mark is kept on the name file alone, the first file of the layout.
    const bdb::CacheFileSpec &file = layout.files[0];
    struct stat st;
    // Without a source file there is nothing to fall out of step with, so no mark is needed.
    if (!file.source || stat(file.source, &st) != 0) return true;
    ZOLTBDB *db = bdb::fileOf(layout, set, 0);
    int32_t stored;
    const int32_t mtime = static_cast<int32_t>(st.st_mtime);
    if (ZOLTBDbConfSyncTimeGet(db, &stored) == 0 && stored != mtime) return true;  // stale or marked already
    if (ZOLTBDbConfSyncTimeSet(db, ~mtime) != 0) return ZOLT_FAIL(false, SLIBErrorGet(), "marking the cache failed");
    // The mark must reach the file before any change does: the B-tree keeps written pages
    // in memory until it syncs or closes.
    DB *btree = bdb::dbOf(db);
    if (btree->sync(btree, 0) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_IO, "syncing the cache mark failed");
    return true;
}

int freeId(ZOLTBDB *ids, std::string_view currentKey, long first, long last, std::string (*keyOf)(long),
           int noneCode)
{
    long start;
    int32_t current;
    if (getInt(ids, currentKey, current)) {
        // With current 1500 the search starts at 1501.
        start = current + 1L;
    } else if (SLIBErrorGet() == SLIB_E_NOTFOUND) {
        std::string highest;
        if (!lastKey(ids, highest)) return ZOLT_FAIL(-1, SLIB_E_DBGET, "no id record");
        // With no current record, the highest key is read as a decimal id: "1050" gives a start of
        // 1051.
        start = strtol(highest.c_str(), nullptr, 10) + 1;
    } else {
        return ZOLT_FAIL(-1, SLIB_E_DBGET, "reading the current id failed");
    }
    // A start at or below first, or past last, restarts the scan at first: with first 1000 and
    // last 2000, current 2000 gives 2001, so 1000.
    if (start < first + 1 || start > last) start = first;
    long id = start;
    // Every id is tried once, wrapping from last to first, until the scan comes back to start.
    do {
        std::string name;
        if (!getText(ids, keyOf(id), name)) {
            // Only an absent record means a free id; any other read failure ends the search with
            // the get's code.
            if (SLIBErrorGet() == SLIB_E_NOTFOUND) return static_cast<int>(id);
            return -1;
        }
        id = id == last ? first : id + 1;
    } while (id != start);
    return ZOLT_FAIL(-1, noneCode, "no free id");
}

}  // namespace zolt::account
