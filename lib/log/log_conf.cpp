#include "log/log_conf.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <zolt/event_log.h>
#include <zolt/key_value.h>

#include "common/fail.h"
#include "common/file_rewrite.h"

namespace zolt::eventlog {

namespace {

constexpr LogClass kSys{"syslogfilesize_MAX", "syslogfile", "/var/log/zoltsys.log", 131072, 1};
constexpr LogClass kClasses[] = {
    kSys,
    kSys,
    {"connlogfilesize_MAX", "connlogfile", "/var/log/zoltconn.log", 65536, 3},
    {nullptr, nullptr, nullptr, 0, 0},
    {"bkplogfilesize_MAX", "bkplogfile", "/var/log/zoltbackup.log", 65536, 5},
    {"copylogfilesize_MAX", "copylogfile", "/var/log/zoltcopy.log", 65536, 6},
    {"netbkplogfilesize_MAX", "netbkplogfile", "/var/log/zoltnetbkp.log", 65536, 7},
    {"surlogfilesize_MAX", "surlogfile", "/var/log/zoltsur.log", 65536, 8},
};

constexpr const char *kDefaultConf =
    "syslogfile\t=\t\"/var/log/zoltsys.log\"\n"
    "syslogfilesize_MAX\t=\t\"65536\"\n"
    "manlogfile\t=\t\"/var/log/zoltman1.log\"\n"
    "manlogfilesize_MAX\t=\t\"65536\"\n"
    "connlogfile\t=\t\"/var/log/zoltconn.log\"\n"
    "connlogfilesize_MAX\t=\t\"65536\"\n"
    "bkplogfile\t=\t\"/var/log/zoltbackup.log\"\n"
    "bkplogfilesize_MAX\t=\t\"65536\"\n"
    "copylogfile\t=\t\"/var/log/zoltcopy.log\"\n"
    "copylogfilesize_MAX\t=\t\"65536\"\n"
    "netbkplogfile\t=\t\"/var/log/zoltnetbkp.log\"\n"
    "netbkplogfilesize_MAX\t=\t\"65536\"\n"
    "surlogfile\t=\t\"/var/log/zoltsur.log\"\n"
    "surlogfilesize_MAX\t=\t\"65536\"\n";

// Creates the configuration with its defaults; a file another process created meanwhile
// is replaced by the same content.
bool createDefaultConf()
{
    FileRewrite rewrite;
    if (!rewrite.begin(ZOLT_LOG_CONF, FileRewrite::Missing::CreateIfAbsent))
        return ZOLT_FAIL(false, SLIB_E_OPEN, "cannot create %s", ZOLT_LOG_CONF);
    if (!rewrite.write(kDefaultConf) || !rewrite.commit())
        return ZOLT_FAIL(false, SLIB_E_OPEN, "cannot write %s", ZOLT_LOG_CONF);
    return true;
}

// A configured size: a whole decimal number, else absent.
bool parseSize(const char *text, int &size)
{
    char *end;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 0x7FFFFFFF) return false;
    size = static_cast<int>(value);
    return true;
}

// Shrinks the ring before an event; a shrink that fails is logged and the event goes on.
void shrinkTo(int size, int shrinkClass)
{
    if (ZOLTLogChangeSize(size, shrinkClass) != 0) ZOLT_LOG_ERR("shrinking the log of class %d failed", shrinkClass);
}

}  // namespace

const LogClass *writerClass(int logClass)
{
    if (logClass < 1 || logClass > 8 || logClass == 4) return nullptr;
    return &kClasses[logClass - 1];
}

const char *shrinkFile(int logClass)
{
    if (logClass == 2) return "/var/log/zoltman1.log";
    const LogClass *entry = writerClass(logClass);
    return entry ? entry->defaultFile : nullptr;
}

bool resolveTarget(int logClass, const LogClass &entry, std::string &path, int &size)
{
    struct stat st;
    size = entry.absentSize;
    if (stat(ZOLT_LOG_CONF, &st) != 0) {
        if (!createDefaultConf()) return false;
        shrinkTo(size, entry.shrinkClass);
    } else {
        if (logClass != 1 && logClass != 2) zolt::logf(LOG_INFO, "ZOLT : log file %s opened", ZOLT_LOG_CONF);
        char value[11];
        if (SLIBFileGetKeyValue(ZOLT_LOG_CONF, entry.sizeKey, value, sizeof value, 0) > 0) {
            if (parseSize(value, size)) shrinkTo(size, entry.shrinkClass);
            else ZOLT_LOG_ERR("%s of %s is not a size: [%s]", entry.sizeKey, ZOLT_LOG_CONF, value);
        }
    }
    char file[32];
    path = SLIBFileGetKeyValue(ZOLT_LOG_CONF, entry.fileKey, file, sizeof file, 0) > 0 ? file : entry.defaultFile;
    return true;
}

}  // namespace zolt::eventlog
