// Blocking one address: the list is copied without the address's earlier records and
// without expired ones into its temporary file, the new record appended, and the copy
// renamed over the list; the block goes to the event log and, when asked for, by mail.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/event_log.h>
#include <zolt/mail.h>
#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "common/write_out.h"
#include "string/sz_owner.h"

namespace {

constexpr char kModule[] = "autoblock_ip_add";
constexpr unsigned kEventBlocked = 0x12A00003;
constexpr int kSecondsPerDay = 86400;
// Readable by the services, writable by root alone (see AutoBlockFileOpen).
constexpr mode_t kListMode = 0644;

// The list's size; 0 when it is missing or cannot be read.
off_t listSize()
{
    struct stat st {};
    if (stat(ZOLT_AUTOBLOCK_LIST, &st) == 0) return st.st_size;
    if (errno != ENOENT)
        zolt::logf(LOG_ERR, "%s:%d Fail to stat [%s], errno=[%d/%m]", kModule, __LINE__, ZOLT_AUTOBLOCK_LIST, errno);
    return 0;
}

// Copies the live records of the list except those of addr into out.
bool copyOthers(int out, uint32_t addr, time_t now, const ZOLTAUTOBLOCKCONF &conf)
{
    const off_t size = listSize();
    if (size <= 0) return true;
    AUTOBLOCKMMAP desc{};
    desc.iProt = PROT_READ;
    desc.iFlags = MAP_SHARED;
    desc.iType = AUTOBLOCK_TYPE_COPY_BUT_ONE;
    desc.iLockOp = LOCK_EX | LOCK_NB;
    desc.iOpenFlags = O_RDONLY;
    desc.iFileSize = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
    desc.tNow = now;
    desc.iExpireSecs = conf.iExpireDay > 0 ? conf.iExpireDay * kSecondsPerDay : 0;
    desc.szPath = ZOLT_AUTOBLOCK_LIST;
    if (AutoBlockIMmapProcess(&desc, out, &addr) >= 0) return true;
    zolt::logf(LOG_ERR, "%s:%d AutoBlockIMmapProcess() failed, zolterr=[0x%04X]", kModule, __LINE__, SLIBErrorGet());
    return false;
}

// The time of the block as ctime writes it, trimmed.
std::string timeText(time_t now)
{
    char text[1024] = "";
    if (!ctime_r(&now, text)) text[0] = '\0';
    if (SLIBStrTrimSpace(text, nullptr) < 0) {
        zolt::logf(LOG_ERR, "%s:%d SLIBStrTrimSpace() failed! szInput[%s], zolterr=[0x%04X]", kModule, __LINE__, text,
                   SLIBErrorGet());
        return "00:00:00";
    }
    return text;
}

void notifyByMail(const char *ip, const std::string &when, const ZOLTAUTOBLOCKCONF &conf)
{
    zolt::SzHashOwner vars(PshSLIBSzHashAlloc(512));
    if (!vars) return;
    const std::string attempts = std::to_string(conf.iAttempts);
    const std::string minutes = std::to_string(conf.iAttemptMin);
    if (SLIBSzHashSetValue(vars.addr(), "%AUTOBLOCK_TIME%", when.c_str()) < 0 ||
        SLIBSzHashSetValue(vars.addr(), "%CLIENT_IP%", ip) < 0 ||
        SLIBSzHashSetValue(vars.addr(), "%AUTOBLOCK_ATTEMPTS%", attempts.c_str()) < 0 ||
        SLIBSzHashSetValue(vars.addr(), "%AUTOBLOCK_ATTEMPT_MIN%", minutes.c_str()) < 0)
        return;
    (void)ZOLTMailSend("AutoBlockAdd", vars.addr());
}

// Writes the new list into tmp; false on failure (logged, code set).
bool buildList(int tmp, const char *ip, uint32_t addr, time_t now)
{
    ZOLTAUTOBLOCKCONF conf{};
    if (ZOLTAutoBlockConfGet(&conf) != 0) {
        zolt::logf(LOG_ERR,
                   "%s:%d Fail to get original auto block configuration from /etc/zoltinfo.conf, zolterr=[0x%04X]",
                   kModule, __LINE__, SLIBErrorGet());
        return false;
    }
    if (!copyOthers(tmp, addr, now, conf)) return false;
    const AUTOBLOCKRECORD record{static_cast<uint32_t>(now), addr};
    if (!zolt::writeAll(tmp, std::string_view(reinterpret_cast<const char *>(&record), sizeof record))) return false;

    const std::string when = timeText(now);
    (void)ZOLTLogSet(ZOLT_LOG_CLASS_SYS, 2, kEventBlocked, ip, when.c_str(), nullptr, nullptr);
    if (conf.iNotify) notifyByMail(ip, when, conf);
    // The new list is complete on disk before it replaces the old one.
    if (fsync(tmp) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "fsync(%s)", ZOLT_AUTOBLOCK_LIST_TMP);
    return true;
}

int ipAdd(const char *ip)
{
    const time_t now = time(nullptr);
    if (!ip) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    struct in_addr parsed {};
    if (inet_aton(ip, &parsed) == 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_IPADDR);

    // A temporary file left by an earlier run is emptied and given the list's mode, never
    // trusted as it stands; a link in its place is refused.
    zolt::UniqueFd tmp(open(ZOLT_AUTOBLOCK_LIST_TMP, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kListMode));
    if (!tmp || fchmod(tmp.get(), kListMode) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Fail to open [%s], errno=[%d/%m]", kModule, __LINE__, ZOLT_AUTOBLOCK_LIST_TMP, errno);
        if (tmp) unlink(ZOLT_AUTOBLOCK_LIST_TMP);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    const bool built = buildList(tmp.get(), ip, parsed.s_addr, now);
    tmp.reset();
    if (!built) {
        unlink(ZOLT_AUTOBLOCK_LIST_TMP);
        return -1;
    }
    (void)rename(ZOLT_AUTOBLOCK_LIST_TMP, ZOLT_AUTOBLOCK_LIST);
    return 0;
}

}  // namespace

extern "C" int ZOLTAutoBlockIPAdd(const char *szIP)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return ipAdd(szIP); });
}
