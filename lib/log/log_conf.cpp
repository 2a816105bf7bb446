#include "log/log_conf.h"

#include <stdlib.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>

#include <zolt/event_log.h>
#include <zolt/key_value.h>

#include "common/fail.h"
#include "common/file_rewrite.h"
#include "common/file_watch.h"
#include "file/key_value_lookup.h"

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

// The values of a class's size and file keys as the configuration holds them now. They
// are kept per class while the configuration stays the same (one fstat per event instead
// of a read); missing tells that the configuration does not exist.
kv::Lookup configuredValues(const LogClass &entry, std::optional<std::string> values[2], bool &missing)
{
    static std::mutex mutex;
    static FileWatch *const conf = new FileWatch(ZOLT_LOG_CONF);  // kept until the process ends
    static std::map<const LogClass *, std::array<std::optional<std::string>, 2>> kept;
    std::lock_guard lock(mutex);
    missing = false;
    bool watched = conf->unchanged();
    if (watched) {
        if (const auto it = kept.find(&entry); it != kept.end()) {
            values[0] = it->second[0];
            values[1] = it->second[1];
            return values[0] && values[1] ? kv::Lookup::Found : kv::Lookup::Absent;
        }
    } else {
        kept.clear();
        watched = conf->renew();
    }
    const char *const keys[2] = {entry.sizeKey, entry.fileKey};
    const kv::Lookup result = kv::lookUpKeys(ZOLT_LOG_CONF, keys, values, 2, false, &missing);
    if (result == kv::Lookup::Failed) conf->forget();
    else if (watched) kept[&entry] = {values[0], values[1]};
    return result;
}

}  // namespace

const LogClass *writerClass(int logClass)
{
    if (logClass < 1 || logClass > 8 || logClass == 4) return nullptr;
    return &kClasses[logClass - 1];
}

void shrinkTo(int size, int shrinkClass)
{
    if (ZOLTLogChangeSize(size, shrinkClass) != 0) ZOLT_LOG_ERR("shrinking the log of class %d failed", shrinkClass);
}

const char *shrinkFile(int logClass)
{
    if (logClass == 2) return "/var/log/zoltman1.log";
    const LogClass *entry = writerClass(logClass);
    return entry ? entry->defaultFile : nullptr;
}

bool resolveTarget(int logClass, const LogClass &entry, std::string &path, int &size, std::optional<int> &shrink)
{
    shrink.reset();
    // Both keys come from one read of the configuration; a configuration that is missing
    // is created with its defaults.
    std::optional<std::string> values[2];
    bool missing = false;
    size = entry.absentSize;
    if (configuredValues(entry, values, missing) == kv::Lookup::Failed && missing) {
        if (!createDefaultConf()) return false;
        shrink = size;
    } else {
        if (logClass != 1 && logClass != 2) zolt::logf(LOG_INFO, "ZOLT : log file %s opened", ZOLT_LOG_CONF);
        // The value as a buffer of 11 bytes holds it: longer values do not fit and count as absent.
        if (values[0] && values[0]->size() < 11) {
            if (parseSize(values[0]->c_str(), size)) shrink = size;
            else ZOLT_LOG_ERR("%s of %s is not a size: [%s]", entry.sizeKey, ZOLT_LOG_CONF, values[0]->c_str());
        }
        if (values[1] && values[1]->size() < 32) {
            path = *values[1];
            return true;
        }
    }
    path = entry.defaultFile;
    return true;
}

}  // namespace zolt::eventlog
