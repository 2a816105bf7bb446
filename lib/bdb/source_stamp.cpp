// The source stamp control record: seven 64-bit numbers in the host's byte order.
#include "bdb/source_stamp.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/fail.h"

namespace zolt::bdb {

namespace {

struct Stamp {
    int64_t mtimeSec, mtimeNsec, ctimeSec, ctimeNsec, size;
    uint64_t ino, dev;
};

Stamp stampOf(const struct stat &st)
{
    return Stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_size,
                 static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
}

constexpr unsigned kKeyLength = sizeof kSourceStampKey - 1;

}  // namespace

int storeSourceStamp(ZOLTBDB *db, const struct stat &st)
{
    const Stamp stamp = stampOf(st);
    return ZOLTBDbSet(db, kSourceStampKey, kKeyLength, &stamp, sizeof stamp);
}

int sourceStampMatches(ZOLTBDB *db, const struct stat &st)
{
    void *buf = nullptr;
    unsigned cb = 0;
    if (ZOLTBDbGet(db, kSourceStampKey, kKeyLength, &buf, &cb) != 0) return SLIBErrorGet() == SLIB_E_NOTFOUND ? 0 : -1;
    int result;
    if (cb != sizeof(Stamp)) {
        result = ZOLT_FAIL(-1, SLIB_E_DBGET, "control record %s holds %u bytes", kSourceStampKey, cb);
    } else {
        Stamp stored;
        memcpy(&stored, buf, sizeof stored);
        const Stamp now = stampOf(st);
        result = memcmp(&stored, &now, sizeof now) == 0 ? 1 : 0;
    }
    free(buf);
    return result;
}

}  // namespace zolt::bdb
