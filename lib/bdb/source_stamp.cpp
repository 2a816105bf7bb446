// The source stamp control record: seven 64-bit numbers in the host's byte order.
#include "bdb/source_stamp.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/fail.h"

namespace zolt::bdb {

namespace {

// Five int64_t and two uint64_t fields leave no padding, so a stamp is 56 bytes and two stamps
// compare correctly with memcmp.
struct Stamp {
    int64_t mtimeSec, mtimeNsec, ctimeSec, ctimeNsec, size;
    uint64_t ino, dev;
};

Stamp stampOf(const struct stat &st)
{
    return Stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_size,
                 static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
}

// Without the terminator, so the stored key matches the one the sync time uses.
constexpr std::string_view kStampKey(kSourceStampKey, sizeof kSourceStampKey - 1);

std::vector<Stamp> stampsOf(std::span<const struct stat> versions)
{
    std::vector<Stamp> stamps;
    for (const struct stat &st : versions) stamps.push_back(stampOf(st));
    return stamps;
}

}  // namespace

// The single-file forms are the several-file forms with a one-element span under the default key.
int storeSourceStamp(ZOLTBDB *db, const struct stat &st) { return storeSourceStamps(db, kStampKey, {&st, 1}); }

int sourceStampMatches(ZOLTBDB *db, const struct stat &st) { return sourceStampsMatch(db, kStampKey, {&st, 1}); }

int storeSourceStamps(ZOLTBDB *db, std::string_view key, std::span<const struct stat> versions)
{
    const std::vector<Stamp> stamps = stampsOf(versions);
    return ZOLTBDbSet(db, key.data(), static_cast<unsigned>(key.size()), stamps.data(),
                      static_cast<unsigned>(stamps.size() * sizeof(Stamp)));
}

int sourceStampsMatch(ZOLTBDB *db, std::string_view key, std::span<const struct stat> versions)
{
    void *buf = nullptr;
    unsigned cb = 0;
    if (ZOLTBDbGet(db, key.data(), static_cast<unsigned>(key.size()), &buf, &cb) != 0)
        return SLIBErrorGet() == SLIB_E_NOTFOUND ? 0 : -1;
    const std::vector<Stamp> now = stampsOf(versions);
    int result;
    // Two versions expect exactly 112 bytes; any other length is a damaged record, not a mismatch.
    if (cb != now.size() * sizeof(Stamp))
        result = ZOLT_FAIL(-1, SLIB_E_DBGET, "control record %.*s holds %u bytes", static_cast<int>(key.size()),
                           key.data(), cb);
    else
        result = memcmp(buf, now.data(), cb) == 0 ? 1 : 0;
    // Freed on every path once the read has succeeded.
    free(buf);
    return result;
}

}  // namespace zolt::bdb
