// Record-level share operations and the enumeration by kind.
#include <string.h>

#include <string>

#include <zolt/share.h>
#include <zolt/sz_list.h>

#include "common/c_boundary.h"
#include "share/share_record.h"
#include "share/share_walk.h"
#include "account/account_file.h"
#include "account/account_name.h"
#include "account/account_lock.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"

namespace zolt::share {

namespace {

// A handle counts as open only when it and its database handle are both non-null, and every
// operation here checks this first.
bool open(const ZOLTSHAREDB *db) { return db && db->pDb; }

// Keys are the upper-cased name, so lookups ignore case: "Docs" and "DOCS" share the key "DOCS".
bool shareKey(const char *name, std::string &key)
{
    return account::upperKey(name, key) || ZOLT_FAIL(false, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper [%s] failed.", name);
}

bool readPacked(ZOLTSHAREDB *db, const std::string &key, std::string &packed)
{
    account::DbBuffer value;
    // The key is stored with its NUL (size + 1), as setShare writes it. A failed get leaves the
    // store's error code for callers such as shareByKey to inspect.
    if (ZOLTBDbGet(db->pDb, key.c_str(), static_cast<unsigned>(key.size() + 1), &value.data, &value.size) != 0) return false;
    packed.assign(static_cast<const char *>(value.data), value.size);
    return true;
}

// Gives 1 when a record exists under the cbKey bytes of key (NUL not counted), else 0. With a name
// buffer it also copies the stored name in its original case. A failed unpack gives 0, and a name
// that does not fit gives 0 with SLIB_E_BUFSIZE.
int checkExists(ZOLTSHAREDB *db, const char *key, int cbKey, char *name, int cbName)
{
    if (!open(db) || !key || cbKey < 0) return ZOLT_FAIL(0, SLIB_E_PARAM, "ZOLTShareDBCheckExists: bad parameters");
    std::string packed;
    if (!readPacked(db, std::string(key, static_cast<size_t>(cbKey)), packed)) return ZOLT_FAIL_QUIET(0, SLIB_E_NOSHARE);
    if (!name) return 1;
    ZOLTSHARE *share = nullptr;
    const bool ok = unpackShare(packed, &share);
    // The name needs room for its NUL: "Docs" fits only when cbName is at least 5, and a zero or
    // negative cbName never fits.
    const bool fits = ok && strlen(share->szName) < static_cast<size_t>(cbName > 0 ? cbName : 0);
    if (fits) strcpy(name, share->szName);
    free(share);
    if (!ok) return 0;
    return fits ? 1 : ZOLT_FAIL_QUIET(0, SLIB_E_BUFSIZE);
}

// True when the share may be passed over: it unpacks (a damaged record fails the walk as it
// always did) and none of its lists can name the filter's keys.
bool ruledOut(const account::NameFilter &filter, std::string_view packed)
{
    std::string_view lists[3];
    if (!packedLists(packed, lists)) return false;
    for (std::string_view list : lists)
        if (filter.mayName(list)) return false;
    return true;
}

}  // namespace

// Reads the record at the cursor and then sets the cursor to move on, so the caller must first
// position it, as enumShares does. The result is 0 with the share unpacked into the growable *out,
// or -1 at the end of the set or on failure.
int nextShareListing(ZOLTSHAREDB *db, ZOLTSHARE **out, const account::NameFilter *filter, int &passedOver)
{
    if (!open(db) || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBCursorGet: bad parameters");
    account::DbBuffer key, value;
    for (;;) {
        if (ZOLTBDbCursorGet(db->pDb, 1, &key.data, &key.size, &value.data, &value.size) != 0) return -1;
        if (ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_NEXT) != 0) return -1;
        const std::string_view packed(static_cast<const char *>(value.data), value.size);
        if (filter && ruledOut(*filter, packed)) {
            ++passedOver;
            continue;
        }
        return unpackShare(packed, out) ? 0 : -1;
    }
}

namespace {

int cursorGet(ZOLTSHAREDB *db, ZOLTSHARE **out)
{
    int passedOver = 0;
    return nextShareListing(db, out, nullptr, passedOver);
}

int getShare(ZOLTSHAREDB *db, const char *name, ZOLTSHARE **out)
{
    if (!open(db) || !name || !out) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBGet: bad parameters");
    std::string key, packed;
    if (!shareKey(name, key)) return -1;
    if (!readPacked(db, key, packed)) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOSHARE);
    return unpackShare(packed, out) ? 0 : -1;
}

// Checks and compacts the record through ZOLTShareAlloc, packs it, notes the change, checks for a
// clash and stores it. With oldName it is a rename, and a changed key drops the old record.
// storedName skips the rule for new names.
int setShare(ZOLTSHAREDB *db, const char *oldName, const ZOLTSHARE *share, bool storedName)
{
    if (!open(db) || !share || !share->szName) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBSet: bad parameters");
    std::string key, oldKey;
    if (!shareKey(share->szName, key) || (oldName && !shareKey(oldName, oldKey))) return -1;
    // The rule applies only to a name new to the set: renaming "docs" to "Docs" keeps the key
    // "DOCS" and skips it.
    if (!storedName && (!oldName || oldKey != key) && !account::acceptsNewName(share->szName, SLIB_E_SHARENAME)) return -1;
    ZOLTSHARE *compact = ZOLTShareAlloc(share);
    if (!compact) return -1;
    std::string packed = packShare(*compact);
    free(compact);
    // sharesThatMayName treats the noted keys as changed since the last dump, so a rename notes
    // both the new key and the old one.
    if (!account::markUnsaved(shareSetSpec(), db) || !account::noteChanged(db->pDb, key) ||
        (oldName && oldKey != key && !account::noteChanged(db->pDb, oldKey)))
        return -1;
    if (oldName) {
        // A rename onto another share's name would overwrite that share.
        if (oldKey != key && ZOLTShareDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1)
            return ZOLT_FAIL_QUIET(-1, SLIB_E_SHAREEXIST);
        // Under the same key the store below replaces the record.
        if (oldKey != key) (void)account::deleteText(db->pDb, oldKey);
    } else if (ZOLTShareDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1) {
        return ZOLT_FAIL_QUIET(-1, SLIB_E_SHAREEXIST);
    }
    if (ZOLTBDbSet(db->pDb, key.c_str(), static_cast<unsigned>(key.size() + 1), packed.data(),
                   static_cast<unsigned>(packed.size())) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet failed. zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

int deleteShare(ZOLTSHAREDB *db, const char *name)
{
    if (!open(db) || !name) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBDelete: bad parameters");
    std::string key;
    // The key is noted before the record goes, so sharesThatMayName still lists it as one that may
    // be gone.
    if (!shareKey(name, key) || !account::markUnsaved(shareSetSpec(), db) || !account::noteChanged(db->pDb, key))
        return -1;
    return ZOLTBDbDelete(db->pDb, key.c_str(), static_cast<unsigned>(key.size() + 1)) == 0 ? 0 : -1;
}

// Pushes onto the existing *list the name of each share whose shareKind has a bit in mask, which
// must lie in 1..7. The walk runs under a shared lock, and the result is the count pushed.
int enumShares(SLIBSzList **list, int mask)
{
    if (!list || !*list || mask < 1 || mask > 7) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareEnum: bad parameters");
    return account::withLockedSet(SLIB_LOCK_SMB | SLIB_LOCK_SH, ZOLTShareDBOpen, ZOLTShareDBClose, [&](ZOLTSHAREDB *db) {
        if (ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST) != 0) return -1;
        ZOLTSHARE *share = nullptr;
        int count = 0;
        // One block is grown and reused for every share and freed once after the loop. The loop
        // stops at the first -1, whether that is the end of the set or a failure.
        while (ZOLTShareDBCursorGet(db, &share) == 0) {
            if (!(shareKind(share->szName) & mask)) continue;
            if (SLIBSzListPush(list, share->szName) < 0) {
                free(share);
                return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBSzListPush error.");
            }
            ++count;
        }
        free(share);
        return count;
    });
}

}  // namespace

}  // namespace zolt::share

using namespace zolt::share;

extern "C" int ZOLTShareDBCheckExists(ZOLTSHAREDB *pShareDb, const char *szKey, int cbKey, char *szName, int cbName)
{
    return ZOLT_C_BOUNDARY(0, [&] { return checkExists(pShareDb, szKey, cbKey, szName, cbName); });
}

extern "C" int ZOLTShareDBCursorGet(ZOLTSHAREDB *pShareDb, ZOLTSHARE **ppShare)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return cursorGet(pShareDb, ppShare); });
}

extern "C" int ZOLTShareDBGet(ZOLTSHAREDB *pShareDb, const char *szName, ZOLTSHARE **ppShare)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return getShare(pShareDb, szName, ppShare); });
}

// key must already be upper-cased. A missing record gives 0 with SLIB_E_NOSHARE, and any other
// read failure or a damaged record gives -1.
int zolt::share::shareByKey(ZOLTSHAREDB *db, std::string_view key, ZOLTSHARE **out)
{
    std::string packed;
    if (!readPacked(db, std::string(key), packed)) return SLIBErrorGet() == SLIB_E_NOTFOUND ? ZOLT_FAIL_QUIET(0, SLIB_E_NOSHARE) : -1;
    return unpackShare(packed, out) ? 1 : -1;
}

// With no old name, a share already under this key fails with SLIB_E_SHAREEXIST.
int zolt::share::storeReadShare(ZOLTSHAREDB *db, const ZOLTSHARE *share) { return setShare(db, nullptr, share, true); }

extern "C" int ZOLTShareDBSet(ZOLTSHAREDB *pShareDb, const char *szOldName, const ZOLTSHARE *pShare)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return setShare(pShareDb, szOldName, pShare, false); });
}

extern "C" int ZOLTShareDBDelete(ZOLTSHAREDB *pShareDb, const char *szName)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return deleteShare(pShareDb, szName); });
}

extern "C" int ZOLTShareEnum(SLIBSzList **ppList, int iMask)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return enumShares(ppList, iMask); });
}
