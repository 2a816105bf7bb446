// Download service settings: the "download_" keys of the appliance's settings file,
// written together, and the signals of the download scheduler.
#include <errno.h>
#include <signal.h>
#include <string.h>

#include <string>

#include <zolt/download.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "proc/daemon_signal.h"
#include "service/settings_keys.h"

// Messages of this module begin with its module name and the line.
#define DOWNLOAD_LOG(fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s (%d)" fmt, "downstovern_info_set", __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace zolt {

namespace {

const char *yesNo(int32_t flag) { return flag ? "yes" : "no"; }

// A text field as far as its NUL; false when it fills its array without one or holds a
// line break, which would end the value and start a line of its own.
template <size_t N>
bool textOf(const char (&field)[N], std::string &out)
{
    const size_t len = strnlen(field, N);
    if (len == N || memchr(field, '\n', len) || memchr(field, '\r', len)) return false;
    out.assign(field, len);
    return true;
}

// The settings as key/value pairs in the order they go into the file; false (with
// SLIB_E_PARAM) when a value has no written form.
bool downloadKeys(const ZOLTDOWNSTOVERNINFO &in, KeyValueList &keys)
{
    static const char *const kEncryption[] = {"disable", "auto", "always"};
    if (in.iBtEncrypt < 0 || in.iBtEncrypt > 2) return false;
    std::string when, rsUser, rsPass, nzbServer, nzbUser, nzbPass;
    if (!textOf(in.szWhen, when) || !textOf(in.szRapidshareUser, rsUser) ||
        !textOf(in.szRapidsharePassword, rsPass) || !textOf(in.szNzbServer, nzbServer) ||
        !textOf(in.szNzbUser, nzbUser) || !textOf(in.szNzbPassword, nzbPass))
        return false;
    auto num = [](long value) { return std::to_string(value); };
    keys = {
        {"download_enabled", yesNo(in.iEnabled)},
        {"download_order", in.iOrder == 1 ? "user" : "request"},
        {"download_when", when},
        {"download_ul_rate", num(in.iUlRate)},
        {"download_dl_rate", num(in.iDlRate)},
        {"download_start_port", num(in.iStartPort)},
        {"download_end_port", num(in.iEndPort)},
        {"download_port_map_enabled", yesNo(in.iPortMapEnabled)},
        {"download_seeding_interval", num(in.iSeedingInterval)},
        {"download_seeding_ratio", num(in.iSeedingRatio)},
        {"download_enable_dht", yesNo(in.iEnableDht)},
        {"download_dhtport", num(in.iDhtPort)},
        {"download_btencrypt", kEncryption[in.iBtEncrypt]},
        {"download_btmaxpeers", num(in.iBtMaxPeers)},
        {"download_enable_amule", yesNo(in.iEnableAmule)},
        {"download_amule_ul_rate", num(in.iAmuleUlRate)},
        {"download_amule_dl_rate", num(in.iAmuleDlRate)},
        {"download_amule_tcp_port", num(in.iAmuleTcpPort)},
        {"download_amule_udp_port", num(in.iAmuleUdpPort)},
        {"download_amule_max_conn", num(in.iAmuleMaxConn)},
        {"download_amule_auto_connect", num(in.iAmuleAutoConnect)},
        {"download_amule_enable_obfuscation", num(in.iAmuleEnableObfuscation)},
        {"download_amule_outgoing_obfuscation", num(in.iAmuleOutgoingObfuscation)},
        {"download_amule_only_obfuscation", num(in.iAmuleOnlyObfuscation)},
        {"download_amule_auto_update_server", num(in.iAmuleAutoUpdateServer)},
        {"download_maxtasks", num(in.iMaxTasks)},
        {"download_nzb_server", nzbServer},
        {"download_nzb_port", num(in.usNzbPort)},
        {"download_nzb_auth", yesNo(in.iNzbAuth)},
        {"download_nzb_user", nzbUser},
        {"download_nzb_password", nzbPass},
        {"download_nzb_numconn", num(in.iNzbNumConn)},
        {"download_ftpmax_enable", yesNo(in.iFtpMaxEnable)},
        {"download_ftpmax", num(in.iFtpMax)},
        {"download_email_notification", num(in.iEmailNotification)},
        {"download_rapidshare_user", rsUser},
        {"download_rapidshare_password", rsPass},
    };
    return true;
}

int infoSet(const ZOLTDOWNSTOVERNINFO &info)
{
    // Every value is checked before anything is written: the file gets all keys or none.
    KeyValueList keys;
    if (!downloadKeys(info, keys)) {
        DOWNLOAD_LOG(" There is an error here.");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 5) != 0) {
        DOWNLOAD_LOG(" There is an error here.");
        return -1;
    }
    int result = 0;
    if (setKeysInOrder(SLIB_ZOLTINFO_CONF, keys, SLIB_KV_FORMAT_ZOLTINFO) < 0) {
        DOWNLOAD_LOG(" There is an error here.");
        result = -1;
    } else if (ZOLTDownStovernSchedulerSignal(SIGHUP) != 0) {
        DOWNLOAD_LOG("Failed to hup scheduled.");
    }
    const int code = SLIBErrorGet();
    if (SLIBFileUnlock(SLIB_LOCK_ZOLTINFO) != 0 && result == 0) return -1;
    if (result != 0) SLIBErrorSet(code);  // the failure's code, not the unlock's
    return result;
}

}  // namespace

}  // namespace zolt

extern "C" int ZOLTDownStovernInfoSet(const ZOLTDOWNSTOVERNINFO *pInfo)
{
    if (!pInfo) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::infoSet(*pInfo); });
}

extern "C" int ZOLTDownStovernSchedulerSignal(int iSignal)
{
    using zolt::DaemonSignal;
    const zolt::DaemonSignalResult r = zolt::signalDaemon(ZOLT_SCHEDULER_PID_FILE, ZOLT_SCHEDULER_COMMAND, iSignal);
    switch (r.outcome) {
    case DaemonSignal::Sent:
    case DaemonSignal::NoPidFile:
    case DaemonSignal::NoPid:
    case DaemonSignal::NotRunning:
        return 0;
    case DaemonSignal::Unreadable:
        DOWNLOAD_LOG(" Failed to open scheduler pid. %s (%d)", strerror(r.err), r.err);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    case DaemonSignal::Empty:
        return ZOLT_FAIL_QUIET(-1, SLIB_E_READ);
    case DaemonSignal::Failed:
        DOWNLOAD_LOG(" Failed to send HUP to scheduler, reason=%s(%d)", strerror(r.err), r.err);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_ACCESS);
    }
    return -1;
}
