// String lists kept as one cache value. The list block already holds 32-bit offsets from
// its own start, so its stored form is the block itself; a stored record is checked
// whole before it is used, since it comes from a file.
#include <cstdlib>
#include <cstring>

#include <string>

#include "bdb/cache_file.h"
#include "common/c_boundary.h"
#include "common/fail.h"

namespace {

// The header is every field before the item slots, so the first 4-byte slot starts at this offset.
constexpr int64_t kHeaderSize = offsetof(SLIBSzList, ppszItem);

// Why a stored list record cannot be used, or null when it is sound.
const char *damage(const unsigned char *rec, int64_t cbSize)
{
    // Each check relies on the ones before it; for example, pszTop is compared with slotsEnd only
    // after nItem is known to fit in cbSize.
    if (cbSize < kHeaderSize) return "shorter than a list header";
    SLIBSzList head;
    std::memcpy(&head, rec, kHeaderSize);
    if (head.cbAlloc != cbSize) return "its size is not the record's";
    // The product is computed in 64 bits, so a huge nItem cannot wrap to a small value and pass
    // the bound.
    if (head.nItem < 0 || kHeaderSize + 4 * static_cast<int64_t>(head.nItem) > cbSize) return "item count out of range";
    const int64_t slotsEnd = kHeaderSize + 4 * static_cast<int64_t>(head.nItem);
    if (head.pszTop < slotsEnd || head.pszTop > cbSize) return "string area out of range";
    // With 3 items the slots end at kHeaderSize + 12, so a pszTop of kHeaderSize + 20 needs a
    // cbFree of exactly 8.
    if (head.cbFree != head.pszTop - slotsEnd) return "free space does not match";
    // The last byte is the shared empty string, a zero byte; items at that offset skip the
    // string-area checks.
    if (head.pszEmpty != cbSize - 1 || rec[cbSize - 1] != 0) return "empty string out of place";
    if (head.sortMode != SLIB_SZLIST_UNSORTED && head.sortMode != SLIB_SZLIST_SORT_BYTES &&
        head.sortMode != SLIB_SZLIST_SORT_NOCASE)
        return "unknown sort mode";
    for (int64_t i = 0; i < head.nItem; ++i) {
        uint32_t off;
        std::memcpy(&off, rec + kHeaderSize + 4 * i, sizeof off);
        if (off == head.pszEmpty) continue;
        if (off < head.pszTop || off >= cbSize) return "item outside the string area";
        // The terminator is searched for only up to the record's end, so reading any item as a C
        // string stays inside the record.
        if (!std::memchr(rec + off, 0, static_cast<size_t>(cbSize - off))) return "item not terminated";
    }
    return nullptr;
}

}  // namespace

extern "C" void *ZOLTListDBPack(SLIBSzList *pList, int cbSize)
{
    // The record is the whole block byte for byte, so a size other than the list's own cbAlloc is
    // refused; the caller frees the result with free.
    if (!pList || cbSize < kHeaderSize || cbSize != pList->cbAlloc)
        return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "list pack: size %d is not the list's", cbSize);
    void *record = std::malloc(static_cast<size_t>(cbSize));
    if (!record) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "list pack: %d bytes", cbSize);
    std::memcpy(record, pList, static_cast<size_t>(cbSize));
    return record;
}

extern "C" SLIBSzList *ZOLTListDBUnpack(const void *pRecord, int cbSize)
{
    if (!pRecord) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "list unpack: no record");
    // Checked before copying, so the caller never gets a block whose offsets point outside it.
    if (const char *why = damage(static_cast<const unsigned char *>(pRecord), cbSize))
        return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "list unpack: damaged record of %d bytes: %s", cbSize, why);
    void *copy = std::malloc(static_cast<size_t>(cbSize));
    if (!copy) return ZOLT_FAIL(nullptr, SLIB_E_NOMEM, "list unpack: %d bytes", cbSize);
    std::memcpy(copy, pRecord, static_cast<size_t>(cbSize));
    return static_cast<SLIBSzList *>(copy);
}

// The key is "#" followed by the section with only ASCII a to z uppercased, so "users" becomes
// "#USERS", stored with its terminator.
extern "C" int ZOLTListDBSet(ZOLTBDB *pBdb, const char *szSection, SLIBSzList *pList)
{
    if (!pBdb || !szSection || !pList) return ZOLT_FAIL(-1, SLIB_E_PARAM, "list set: missing argument");
    // The boundary turns a throw from building the key into SLIB_E_NOMEM or SLIB_E_INVAL and -1.
    return ZOLT_C_BOUNDARY(-1, [&] {
        std::string key = "#";
        for (const char *p = szSection; *p; ++p) key += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
        void *packed = ZOLTListDBPack(pList, pList->cbAlloc);
        if (!packed) {
            zolt::logf(LOG_ERR, "%s (%d): errno=%d, ZOLTListDBPack() failed, section[%s]\n", __FILE_NAME__, __LINE__,
                       SLIBErrorGet(), szSection);
            return -1;
        }
        const int r = ZOLTBDbSet(pBdb, key.c_str(), static_cast<unsigned>(key.size() + 1), packed,
                                 static_cast<unsigned>(pList->cbAlloc));
        // The packed copy is freed whether or not the store succeeded.
        std::free(packed);
        if (r != 0) {
            zolt::logf(LOG_ERR, "%s (%d): errno=%d, ZOLTBDbSet() failed, section[%s]\n", __FILE_NAME__, __LINE__,
                       SLIBErrorGet(), szSection);
            return -1;
        }
        return 0;
    });
}
