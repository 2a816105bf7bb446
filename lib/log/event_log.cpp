// The public event log functions: configuration, record and ring put together.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <zolt/event_log.h>

#include "common/c_boundary.h"
#include "log/event_record.h"
#include "log/locked_ring.h"
#include "log/log_conf.h"
#include "log/ring_file.h"

namespace {

int logSet(int logClass, int level, unsigned eventCode, const char *const texts[4])
{
    using namespace zolt::eventlog;
    if (logClass < 1 || logClass > 8) return ZOLT_FAIL(-1, SLIB_E_PARAM, "logclass error!");
    const LogClass *entry = writerClass(logClass);
    if (!entry) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    std::string path;
    std::optional<int> shrink;
    int logMax = 0;  // the configured size of the ring: the end of its record area
    if (!resolveTarget(logClass, *entry, path, logMax, shrink)) return -1;

    std::string record;
    if (!buildEventRecord(record, level, eventCode, eventUserName(), texts))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "event record too long");
    // The ring is shrunk before the event goes in. When the ring written is the one to
    // shrink, its size is known from the open ring: only a ring that is too big is let go,
    // shrunk and opened again.
    const char *shrinkPath = shrink ? shrinkFile(entry->shrinkClass) : nullptr;
    const bool shrinkWritten = shrinkPath && path == shrinkPath;
    if (shrink && !shrinkWritten) shrinkTo(*shrink, entry->shrinkClass);
    struct stat held;
    LockedRing ring;
    if (ring.lock(path, true, held) && shrinkWritten && held.st_size > *shrink) {
        ring.release();
        shrinkTo(*shrink, entry->shrinkClass);
        ring.lock(path, true, held);
    }
    if (!ring) return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    const int result = appendRecord(ring.fd(), static_cast<uint32_t>(logMax), static_cast<uint64_t>(held.st_size), record);
    if ((held.st_mode & 07777) != 0600) fchmod(ring.fd(), 0600);
    return result;
}

}  // namespace

extern "C" int ZOLTLogSet(int iClass, int iLevel, unsigned iEventCode, const char *szText1, const char *szText2,
                          const char *szText3, const char *szText4)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const char *const texts[4] = {szText1, szText2, szText3, szText4};
        return logSet(iClass, iLevel, iEventCode, texts);
    });
}

extern "C" int ZOLTLogChangeSize(int cbSize, int iClass)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const char *path = zolt::eventlog::shrinkFile(iClass);
        if (!path) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTLogChangeSize : no log of class %d", iClass);
        struct stat st;
        if (stat(path, &st) != 0) {
            zolt::logf(LOG_ERR, "ZOLTLogChangeSize : logfile %s not existed", path);
            return 0;
        }
        if (cbSize < 0 || st.st_size <= cbSize) return 0;
        return zolt::eventlog::shrinkRing(path, static_cast<uint64_t>(st.st_size - cbSize));
    });
}

extern "C" int ZOLTLogWriteByte(int iFd, const void *pData, int cbData)
{
    const ssize_t written = write(iFd, pData, static_cast<size_t>(cbData < 0 ? 0 : cbData));
    if (written != cbData) zolt::logf(LOG_ERR, "ZOLTLogWriteByte(): write() error!, input count is [%d]", cbData);
    return static_cast<int>(written);
}
