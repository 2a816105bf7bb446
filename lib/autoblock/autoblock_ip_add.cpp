// Blocking one address: under the list's lock, the list is copied without the address's
// earlier records and without expired ones into its temporary file, the new record
// appended, and the copy renamed over the list; the block then goes to the event log and,
// when asked for, by mail.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/event_log.h>
#include <zolt/mail.h>
#include <zolt/str.h>

#include "autoblock/autoblock_scan.h"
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

// The list, open and under its exclusive lock for the whole block, so that two blocks
// never work on the same temporary file or on the same old list at once. A missing list is
// created empty, so that the first blocks have a file to lock too. The lock belongs to the
// file the list's name stands for: one renamed over while this process waited for it is
// let go and the new one locked.
class LockedList {
public:
    LockedList() = default;
    LockedList(const LockedList &) = delete;
    LockedList &operator=(const LockedList &) = delete;
    ~LockedList() { AutoBlockFileClose(fd_); }

    bool take()
    {
        for (;;) {
            fd_ = AutoBlockFileOpen(ZOLT_AUTOBLOCK_LIST, O_RDONLY | O_CREAT, LOCK_EX | LOCK_NB);
            if (fd_ < 0) {
                zolt::logf(LOG_ERR, "%s:%d Fail to lock [%s], zolterr=[0x%04X]", kModule, __LINE__,
                           ZOLT_AUTOBLOCK_LIST, SLIBErrorGet());
                return false;
            }
            struct stat held {}, named {};
            if (fstat(fd_, &held) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_STAT, "fstat(%s)", ZOLT_AUTOBLOCK_LIST);
            if (stat(ZOLT_AUTOBLOCK_LIST, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                size_ = held.st_size;
                return true;
            }
            AutoBlockFileClose(std::exchange(fd_, -1));
        }
    }

    int fd() const { return fd_; }
    off_t size() const { return size_; }

private:
    int fd_ = -1;
    off_t size_ = 0;
};

// Copies the live records of the list except those of addr into out.
bool copyOthers(const LockedList &list, int out, uint32_t addr, time_t now, const ZOLTAUTOBLOCKCONF &conf)
{
    if (list.size() <= 0) return true;
    AUTOBLOCKMMAP desc{};
    desc.iType = AUTOBLOCK_TYPE_COPY_BUT_ONE;
    desc.iFileSize = list.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(list.size());
    desc.tNow = now;
    desc.iExpireSecs = conf.iExpireDay > 0 ? conf.iExpireDay * kSecondsPerDay : 0;
    desc.szPath = ZOLT_AUTOBLOCK_LIST;
    if (zolt::autoblock::readScan(desc, list.fd(), out, &addr) >= 0) return true;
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

// Writes the new list into tmp: the others' live records, then the new one; false on
// failure (logged, code set).
bool buildList(const LockedList &list, int tmp, uint32_t addr, time_t now, const ZOLTAUTOBLOCKCONF &conf)
{
    if (!copyOthers(list, tmp, addr, now, conf)) return false;
    const AUTOBLOCKRECORD record{static_cast<uint32_t>(now), addr};
    if (!zolt::writeAll(tmp, std::string_view(reinterpret_cast<const char *>(&record), sizeof record))) return false;
    // The new list is complete on disk before it replaces the old one.
    if (fsync(tmp) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "fsync(%s)", ZOLT_AUTOBLOCK_LIST_TMP);
    return true;
}

// Replaces the list by one with the new record, under the list's lock. False on failure
// (logged, code set; the list unchanged).
bool replaceList(uint32_t addr, time_t now, const ZOLTAUTOBLOCKCONF &conf)
{
    LockedList list;
    if (!list.take()) return false;
    // A temporary file left by an earlier run is emptied and given the list's mode, never
    // trusted as it stands; a link in its place is refused.
    zolt::UniqueFd tmp(open(ZOLT_AUTOBLOCK_LIST_TMP, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kListMode));
    if (!tmp || fchmod(tmp.get(), kListMode) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Fail to open [%s], errno=[%d/%m]", kModule, __LINE__, ZOLT_AUTOBLOCK_LIST_TMP, errno);
        if (tmp) unlink(ZOLT_AUTOBLOCK_LIST_TMP);
        return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
    }
    const bool built = buildList(list, tmp.get(), addr, now, conf);
    tmp.reset();
    if (!built) {
        unlink(ZOLT_AUTOBLOCK_LIST_TMP);
        return false;
    }
    (void)rename(ZOLT_AUTOBLOCK_LIST_TMP, ZOLT_AUTOBLOCK_LIST);
    return true;
}

int ipAdd(const char *ip)
{
    const time_t now = time(nullptr);
    if (!ip) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    struct in_addr parsed {};
    if (inet_aton(ip, &parsed) == 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_IPADDR);
    // The settings are read before the list is locked: the list's lock is never held while
    // waiting for another.
    ZOLTAUTOBLOCKCONF conf{};
    if (ZOLTAutoBlockConfGet(&conf) != 0) {
        zolt::logf(LOG_ERR,
                   "%s:%d Fail to get original auto block configuration from /etc/zoltinfo.conf, zolterr=[0x%04X]",
                   kModule, __LINE__, SLIBErrorGet());
        return -1;
    }
    if (!replaceList(parsed.s_addr, now, conf)) return -1;
    // Told once the block is in force, with the list's lock let go.
    const std::string when = timeText(now);
    (void)ZOLTLogSet(ZOLT_LOG_CLASS_SYS, 2, kEventBlocked, ip, when.c_str(), nullptr, nullptr);
    if (conf.iNotify) notifyByMail(ip, when, conf);
    return 0;
}

}  // namespace

extern "C" int ZOLTAutoBlockIPAdd(const char *szIP)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return ipAdd(szIP); });
}
