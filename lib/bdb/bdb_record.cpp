// Record operations on an open cache file: get, set, delete and the cursor.
#include <errno.h>
#include <cstdlib>
#include <cstring>

#include <zolt/sz_list.h>

#include "bdb/cache_file.h"
#include "common/fail.h"

namespace zolt::bdb {

namespace {

// Control records are those whose key starts with '#'. An empty key is never one.
bool isControlKey(const void *key, size_t cbKey) { return cbKey > 0 && *static_cast<const char *>(key) == '#'; }

// Logs a failed library call with its errno and records the mapped code; yields -1.
int dbFailure(const char *call, int otherCode, int line)
{
    // errno is saved before logging, which may change it, so the mapped code reflects the failed
    // call.
    const int err = errno;
    logf(LOG_ERR, "%s:%d errno=%d/%m, db->%s failed.", __FILE_NAME__, line, err, call);
    SLIBErrorSetAt(dbErrnoCode(err, otherCode), __FILE_NAME__, line);
    return -1;
}

// Copies one part of a record (it points into library memory) into a caller's growable
// buffer; the length variable becomes the part's size.
int copyOut(const DBT &part, void **ppBuf, unsigned *pcbBuf)
{
    if (*ppBuf && *pcbBuf == 0) {
        // The buffer last held an empty part; its capacity is not known any more.
        std::free(*ppBuf);
        *ppBuf = nullptr;
    }
    // An empty part still asks for one byte, so the caller gets a buffer while the length reads 0.
    // The next call therefore frees that buffer at the top.
    const unsigned need = part.size == 0 ? 1 : static_cast<unsigned>(part.size);
    if (ZOLTCheckAndRealloc(ppBuf, pcbBuf, need) != 0) {
        logf(LOG_ERR, "%s:%d ZOLTCheckAndRealloc failed. zolterr=0x%04X", __FILE_NAME__, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (part.size > 0) std::memcpy(*ppBuf, part.data, part.size);
    *pcbBuf = static_cast<unsigned>(part.size);
    return 0;
}

unsigned seqFlag(unsigned cursorType)
{
    // BDB_CURSOR_NEXT and any unlisted type fall to the default, moving forward.
    switch (cursorType) {
    case BDB_CURSOR_SET:
        return R_CURSOR;
    case BDB_CURSOR_FIRST:
        return R_FIRST;
    case BDB_CURSOR_LAST:
        return R_LAST;
    case BDB_CURSOR_PREV:
        return R_PREV;
    default:
        return R_NEXT;
    }
}

}  // namespace

}  // namespace zolt::bdb

using namespace zolt::bdb;

extern "C" int ZOLTBDbGet(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey, void **ppValue, unsigned *pcbValue)
{
    if (!pBdb || !pBdb->pDb || !pKey || cbKey == 0 || !ppValue || !pcbValue)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache get: missing argument");
    DB *d = dbOf(pBdb);
    DBT k{const_cast<void *>(pKey), cbKey};
    DBT v{};
    // get gives a negative value on error, a positive one when the key is absent, and 0 when it is
    // found.
    const int r = d->get(d, &k, &v, 0);
    if (r < 0) return dbFailure("get", SLIB_E_DBGET, __LINE__);
    if (r > 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
    // v points into library memory that a later call may reuse, so the value is copied out at
    // once.
    return copyOut(v, ppValue, pcbValue);
}

extern "C" int ZOLTBDbSet(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey, const void *pValue, unsigned cbValue)
{
    if (!pBdb || !pBdb->pDb || !pKey || cbKey == 0 || !pValue || cbValue == 0)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache set: missing argument");
    DB *d = dbOf(pBdb);
    DBT k{const_cast<void *>(pKey), cbKey};
    // Deleting first keeps one record per control key even when the file was opened with
    // duplicates allowed. A missing key makes del return 1, not a negative, so it passes.
    if (isControlKey(pKey, cbKey) && d->del(d, &k, 0) < 0) {
        zolt::logf(LOG_ERR, "%s:%d errno=%d/%m, db->del failed.", __FILE_NAME__, __LINE__, errno);
        return -1;
    }
    DBT v{const_cast<void *>(pValue), cbValue};
    const int r = d->put(d, &k, &v, 0);
    if (r < 0) return dbFailure("put", SLIB_E_DBPUT, __LINE__);
    if (r > 0) return ZOLT_FAIL(-1, SLIB_E_DBPUT, "db->put refused the record (%d)", r);
    return 0;
}

extern "C" int ZOLTBDbDelete(ZOLTBDB *pBdb, const void *pKey, unsigned cbKey)
{
    if (!pBdb || !pBdb->pDb || !pKey || cbKey == 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache delete: missing argument");
    DB *d = dbOf(pBdb);
    DBT k{const_cast<void *>(pKey), cbKey};
    const int r = d->del(d, &k, 0);
    if (r < 0) return dbFailure("del", SLIB_E_DBDEL, __LINE__);
    if (r > 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
    return 0;
}

extern "C" int ZOLTBDbCursorSetType(ZOLTBDB *pBdb, unsigned iType)
{
    // The type is stored on the handle and governs every later ZOLTBDbCursorGet until it is
    // changed again.
    if (!pBdb || iType < BDB_CURSOR_SET || iType > BDB_CURSOR_PREV)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "cursor type %u", iType);
    pBdb->cursorType = iType;
    return 0;
}

extern "C" int ZOLTBDbCursorGet(ZOLTBDB *pBdb, int fSkipControl, void **ppKey, unsigned *pcbKey, void **ppValue,
                                unsigned *pcbValue)
{
    if (!pBdb || !pBdb->pDb || !ppKey || !pcbKey || !ppValue || !pcbValue)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache cursor: missing argument");
    const bool skip = fSkipControl == 1;
    // With skipping on, a set-range hit on a control key would loop forever. Each pass would
    // search again with the control key just copied into *ppKey and find the same record.
    if (skip && pBdb->cursorType == BDB_CURSOR_SET)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache cursor: set-range together with skipping");
    DB *d = dbOf(pBdb);
    unsigned type = pBdb->cursorType;
    for (;;) {
        DBT k{};
        if (type == BDB_CURSOR_SET) {
            // For set-range, the caller's key buffer is the search key and is overwritten with the
            // key actually found.
            if (!*ppKey || *pcbKey == 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "cache cursor: no search key");
            k = DBT{*ppKey, *pcbKey};
        }
        DBT v{};
        const int r = d->seq(d, &k, &v, seqFlag(type));
        if (r < 0) return dbFailure("seq", SLIB_E_DBGET, __LINE__);
        if (r > 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_DBEND);
        if (copyOut(k, ppKey, pcbKey) != 0 || copyOut(v, ppValue, pcbValue) != 0) return -1;
        if (!skip || !isControlKey(*ppKey, *pcbKey)) return 0;
        // A control record found by FIRST or LAST is passed over by stepping on in the same
        // direction. For keys "#a", "#b", "x", FIRST yields "#a", then NEXT yields "#b", then NEXT
        // returns "x". The handle's stored type is not changed.
        if (type == BDB_CURSOR_FIRST) type = BDB_CURSOR_NEXT;
        if (type == BDB_CURSOR_LAST) type = BDB_CURSOR_PREV;
    }
}
