// Text records of the account caches: keys and values stored as NUL-terminated strings
// (the NUL counted in the length), read into std::string, and walks over a cache file.
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include <zolt/bdb.h>
#include <zolt/error.h>

namespace zolt::account {

// A growable buffer of the record layer, freed on destruction.
struct DbBuffer {
    void *data = nullptr;
    unsigned size = 0;
    DbBuffer() = default;
    DbBuffer(const DbBuffer &) = delete;
    DbBuffer &operator=(const DbBuffer &) = delete;
    ~DbBuffer();
    // The bytes read, without a final NUL.
    std::string_view text() const;
};

// The value under key (+ NUL) without its NUL. False with the code of ZOLTBDbGet
// (SLIB_E_NOTFOUND when absent).
bool getText(ZOLTBDB *db, std::string_view key, std::string &value);
// The name an account record stores before its first ":", copied into name (cbName
// bytes): 1; 0 with absentCode (no record under key), SLIB_E_FORMAT (no ":") or
// SLIB_E_BUFSIZE. With name null, 1 only tells that the record exists.
int copyRecordName(ZOLTBDB *db, std::string_view key, char *name, int cbName, int absentCode);
// Stores value (+ NUL) under key (+ NUL).
bool setText(ZOLTBDB *db, std::string_view key, std::string_view value);
// Removes every record under key (+ NUL); an absent key is no failure.
bool deleteText(ZOLTBDB *db, std::string_view key);
// A 4-byte integer control record under key (stored without NUL).
bool getInt(ZOLTBDB *db, std::string_view key, int32_t &value);
bool setInt(ZOLTBDB *db, std::string_view key, int32_t value);

// Walks db from its first record (control records skipped when skipControl), calling
// visit(key, value) with both texts without their final NUL until it returns false.
// True at the end of the walk or when stopped; false on another cursor failure.
template <typename Visit>
bool walk(ZOLTBDB *db, bool skipControl, Visit visit)
{
    DbBuffer key, value;
    if (ZOLTBDbCursorSetType(db, BDB_CURSOR_FIRST) != 0) return false;
    for (bool first = true;; first = false) {
        if (ZOLTBDbCursorGet(db, skipControl ? 1 : 0, &key.data, &key.size, &value.data, &value.size) != 0)
            return SLIBErrorGet() == SLIB_E_DBEND;
        if (first && ZOLTBDbCursorSetType(db, BDB_CURSOR_NEXT) != 0) return false;
        if (!visit(key.text(), value.text())) return true;
    }
}

// Every value stored under key (+ NUL) in a duplicate-keys file, in stored order.
bool valuesUnder(ZOLTBDB *db, std::string_view key, std::vector<std::string> &values);
// Removes the record of name under an id key of a duplicate-keys file, keeping the records
// of other names that share the id.
bool deleteIdEntry(ZOLTBDB *db, std::string_view idKey, std::string_view name);

// The last record's key (control records skipped), without its NUL.
bool lastKey(ZOLTBDB *db, std::string &key);

// The first id from the one after the stored current (or after the highest key when none
// is stored) that has no record in the id file, wrapping from last to first. The id, or
// -1 with SLIB_E_DBGET when the file cannot be read or noneCode when every id is taken.
int freeId(ZOLTBDB *ids, std::string_view currentKey, long first, long last, std::string (*keyOf)(long),
           int noneCode);

}  // namespace zolt::account

#include "bdb/cache_set.h"

namespace zolt::account {

// True when every source text file of the set is still the version the set was last
// synchronised with (its whole-second sync time and its stamp). A dump from a set that is older than its files would write
// over changes made to them since (and drop whatever the cache could not hold), so dumps
// refuse to write then (SLIB_E_WRITE, logged).
bool sourcesUnchanged(const bdb::CacheSetSpec &layout, void *set);

// Marks the set as holding changes its text files do not have yet: the name file's sync
// time becomes the complement of its source's time, so that a writer that dies before its
// dump leaves a set every later check rebuilds from the text files; the dump stores the
// real times again. Record writers call this before their first change.
bool markUnsaved(const bdb::CacheSetSpec &layout, void *set);

}  // namespace zolt::account
