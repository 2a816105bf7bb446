// The MTU of an interface: read and set in the kernel, and stored as the interface's
// "<name>_mtu" setting.
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/net.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "common/pause.h"
#include "net/net_socket.h"

namespace {

// Seconds to wait after changing the kernel MTU on a gigabit link.
constexpr unsigned kSettleSeconds = 5;

// The strnlen bound is one past the maximum, so a name of exactly ZOLT_NET_NAME_MAX characters
// passes and a longer one fails without being scanned further.
bool nameFits(const char *name) { return strnlen(name, ZOLT_NET_NAME_MAX + 1) <= ZOLT_NET_NAME_MAX; }

// Only 10, 100 and 1000 are reported; any other speed, such as 2500, gives -1.
int speedCode(unsigned speed) { return speed == 10 || speed == 100 || speed == 1000 ? static_cast<int>(speed) : -1; }

// Half duplex gives 0, full gives 1, anything else -1.
int duplexCode(unsigned duplex) { return duplex == DUPLEX_HALF ? 0 : duplex == DUPLEX_FULL ? 1 : -1; }

// Speed and duplex from the ethtool interface; false on failure other than an interface
// without link settings.
bool readLinkSettings(int sock, const char *name, ZOLTETHINFO &info)
{
    struct ethtool_cmd settings {};
    settings.cmd = ETHTOOL_GSET;
    struct ifreq request = zolt::net::interfaceRequest(name);
    request.ifr_data = reinterpret_cast<char *>(&settings);
    if (ioctl(sock, SIOCETHTOOL, &request) != 0) {
        // EOPNOTSUPP counts as success and leaves iSpeed and iDuplex as the caller set them; any
        // other error is recorded.
        return errno == EOPNOTSUPP || ZOLT_FAIL_ERRNO(false, SLIB_E_SYSCALL, "SIOCETHTOOL(%s)", name);
    }
    // ethtool_cmd_speed joins the speed's low and high fields into one value.
    info.iSpeed = speedCode(ethtool_cmd_speed(&settings));
    info.iDuplex = duplexCode(settings.duplex);
    return true;
}

}  // namespace

extern "C" int ZOLTNetGetMTUSetting(const char *szIfName)
{
    static constexpr char module[] = "net_get_mtu_setting";
    if (!szIfName) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    if (!nameFits(szIfName)) {
        zolt::logf(LOG_ERR, "%s:%d interface name is too long", module, __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    zolt::UniqueFd sock = zolt::net::controlSocket();
    if (!sock) return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "socket()");
    struct ifreq request = zolt::net::interfaceRequest(szIfName);
    // A failed query returns 0 with nothing recorded, not -1; ZOLTNetGetEthInfo treats any value
    // of 0 or less as no MTU.
    if (ioctl(sock.get(), SIOCGIFMTU, &request) != 0) return 0;
    return request.ifr_mtu;
}

extern "C" int ZOLTNetGetEthInfo(ZOLTETHINFO *pInfo, const char *szIfName)
{
    if (!pInfo || !szIfName || !nameFits(szIfName)) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::UniqueFd sock = zolt::net::controlSocket();
    if (!sock) return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "socket()");
    if (!readLinkSettings(sock.get(), szIfName, *pInfo)) return -1;
    // The MTU is read through a second socket opened by ZOLTNetGetMTUSetting.
    pInfo->iMTU = ZOLTNetGetMTUSetting(szIfName);
    if (pInfo->iMTU <= 0) {
        pInfo->iMTU = -1;
        return ZOLT_FAIL(-1, SLIB_E_SYSCALL, "no MTU for %s", szIfName);
    }
    return 0;
}

extern "C" int ZOLTNetSetMTUEth(const char *szMtu, const char *szIfName)
{
    if (!szMtu || !szIfName || !nameFits(szIfName)) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::UniqueFd sock = zolt::net::controlSocket();
    if (!sock) return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "socket()");
    struct ifreq request = zolt::net::interfaceRequest(szIfName);
    // atoi turns a non-numeric string into 0, which is passed to the kernel as it is.
    request.ifr_mtu = atoi(szMtu);
    if (ioctl(sock.get(), SIOCSIFMTU, &request) != 0) {
        return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "SIOCSIFMTU(%s, %d)", szIfName, request.ifr_mtu);
    }
    return 0;
}

extern "C" int ZOLTNetConfSetMTUValue(const char *szMtu, const char *szIfName)
{
    static constexpr char module[] = "net_conf_set_mtu_value";
    if (!szMtu || !szIfName) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] {
        // The setting key is the interface name with "_mtu" appended, such as "eth0_mtu".
        const std::string key = std::string(szIfName) + "_mtu";
        // The exclusive lock is held around the write so other writers of zoltinfo cannot
        // interleave with it.
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 5) != 0) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to lock zoltinfo(%X)", module, __LINE__, SLIBErrorGet());
            return -1;
        }
        int result = 0;
        if (SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, key.c_str(), szMtu, SLIB_KV_FORMAT_ZOLTINFO) < 0) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", module, __LINE__, SLIBErrorGet());
            result = -1;
        }
        // Unlocking is tried even after a failed write, and a failed unlock returns -1 whatever
        // the write did.
        if (SLIBFileUnlock(SLIB_LOCK_ZOLTINFO) != 0) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to unlock zoltinfo(%X)", module, __LINE__, SLIBErrorGet());
            return -1;
        }
        return result;
    });
}

extern "C" int ZOLTNetSetMTUValue(const char *szMtu, const char *szIfName)
{
    static constexpr char module[] = "net_set_mtu_value";
    if (!szMtu || !szIfName) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    bool failed = false;
    ZOLTETHINFO info{};
    // When the link cannot be read the speed is taken as 100, so the kernel MTU is left alone
    // while the setting is still stored; the call then returns -1.
    if (ZOLTNetGetEthInfo(&info, szIfName) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Can not get EthInfo(%X).", module, __LINE__, SLIBErrorGet());
        info.iSpeed = 100;
        failed = true;
    }
    // The kernel MTU changes only at 1000 Mb/s; at other speeds only the setting is stored. The
    // pause runs even when the change failed.
    if (info.iSpeed == 1000) {
        if (ZOLTNetSetMTUEth(szMtu, szIfName) != 0) {
            zolt::logf(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", module, __LINE__, SLIBErrorGet());
            failed = true;
        }
        zolt::pauseSeconds(kSettleSeconds);
    }
    // The setting is always written; a failure here returns -1 at once, while an earlier failure
    // only marks the result.
    if (ZOLTNetConfSetMTUValue(szMtu, szIfName) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to ifconfig MTU Value(0x%04X)", module, __LINE__, SLIBErrorGet());
        return -1;
    }
    return failed ? -1 : 0;
}
