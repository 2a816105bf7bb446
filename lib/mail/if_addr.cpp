// The IPv4 address and netmask of a network interface.
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <zolt/mail.h>

#include "common/unique_fd.h"

namespace {

// One interface ioctl; the zeroed request keeps the name terminated when it is cut to IFNAMSIZ-1
// bytes, and the address comes back in network byte order.
bool readAddress(int sock, const char *name, unsigned long request, uint32_t &out)
{
    struct ifreq req {};
    strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(sock, request, &req) != 0) return false;
    out = reinterpret_cast<const struct sockaddr_in *>(&req.ifr_addr)->sin_addr.s_addr;
    return true;
}

}  // namespace

extern "C" int SLIBNetIfAddrGet(const char *szIfName, uint32_t *pAddr, uint32_t *pNetmask)
{
    if (!szIfName || !pAddr || !pNetmask) return 0;
    zolt::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return 0;
    // 1 only when both reads succeed; *pAddr may already be written when the netmask read fails.
    return readAddress(sock.get(), szIfName, SIOCGIFADDR, *pAddr) &&
                   readAddress(sock.get(), szIfName, SIOCGIFNETMASK, *pNetmask)
               ? 1
               : 0;
}
