// The public event log functions: configuration, record and ring put together.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <zolt/event_log.h>

#include "common/c_boundary.h"
#include "log/event_record.h"
#include "log/log_conf.h"
#include "log/ring_file.h"

namespace {

// The configured size of the ring being written: the end of its record area.
int g_logMax = 0;

int logSet(int logClass, int level, unsigned eventCode, const char *const texts[4])
{
    using namespace zolt::eventlog;
    if (logClass < 1 || logClass > 8) return ZOLT_FAIL(-1, SLIB_E_PARAM, "logclass error!");
    const LogClass *entry = writerClass(logClass);
    if (!entry) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    std::string path;
    if (!resolveTarget(logClass, *entry, path, g_logMax)) return -1;

    std::string record;
    if (!buildEventRecord(record, level, eventCode, eventUserName(), texts))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "event record too long");
    zolt::UniqueFd fd = openLockedRing(path, true);
    if (!fd) return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    const int result = appendRecord(fd.get(), static_cast<uint32_t>(g_logMax), record);
    fchmod(fd.get(), 0600);
    return result;
}

}  // namespace

extern "C" int ZOLTLogSet(int logClass, int level, unsigned eventCode, const char *text1, const char *text2,
                          const char *text3, const char *text4)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const char *const texts[4] = {text1, text2, text3, text4};
        return logSet(logClass, level, eventCode, texts);
    });
}

extern "C" int ZOLTLogChangeSize(int newSize, int logClass)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        const char *path = zolt::eventlog::shrinkFile(logClass);
        if (!path) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTLogChangeSize : no log of class %d", logClass);
        struct stat st;
        if (stat(path, &st) != 0) {
            zolt::logf(LOG_ERR, "ZOLTLogChangeSize : logfile %s not existed", path);
            return 0;
        }
        if (newSize < 0 || st.st_size <= newSize) return 0;
        return zolt::eventlog::shrinkRing(path, static_cast<uint64_t>(st.st_size - newSize));
    });
}

extern "C" int ZOLTLogWriteByte(int fd, const void *data, int count)
{
    const ssize_t written = write(fd, data, static_cast<size_t>(count < 0 ? 0 : count));
    if (written != count) zolt::logf(LOG_ERR, "ZOLTLogWriteByte(): write() error!, input count is [%d]", count);
    return static_cast<int>(written);
}
