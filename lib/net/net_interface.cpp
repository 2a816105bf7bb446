// The device's active network interfaces, as the kernel reports them.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zolt/net.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/line_reader.h"
#include "net/net_socket.h"

namespace {

// At most eight interface names are taken from /proc/net/dev; later lines are not read.
constexpr size_t kMaxNames = 8;

// Flags that keep an interface out of the list of each type; -1 for a refused type.
int excludedFlags(int type)
{
    // The mask is tested against each interface's flags in getInterfaceInfo: the physical list
    // drops bond masters and the addressed list drops bond members. Of the other types, 3 and any
    // above 4 drop only loopback and point-to-point links; the rest are refused with -1.
    switch (type) {
    case ZOLT_NET_IF_PHYSICAL: return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_MASTER;
    case ZOLT_NET_IF_ADDRESSED: return IFF_LOOPBACK | IFF_POINTOPOINT | IFF_SLAVE;
    default: return type == 3 || type > 4 ? IFF_LOOPBACK | IFF_POINTOPOINT : -1;
    }
}

// The first interface names of "/proc/net/dev"; false on failure (recorded).
bool interfaceNames(std::vector<std::string> &names)
{
    zolt::UniqueFile in(fopen("/proc/net/dev", "re"));
    if (!in) return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "fopen(/proc/net/dev)");
    zolt::LineReader reader(in.get());
    // Skips the two header lines of /proc/net/dev.
    for (int header = 0; header < 2 && reader.next(); ++header) {
    }
    while (names.size() < kMaxNames && reader.next()) {
        std::string_view line = reader.line();
        // Data lines read "  name: counters"; lines without a colon are skipped.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        line = line.substr(0, colon);
        // The min guards against npos when the name part is all blanks, leaving it empty so the
        // next check skips it.
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        // A name of IFNAMSIZ characters or more could not fit an ifreq with its terminator.
        if (line.empty() || line.size() >= IFNAMSIZ) continue;
        names.emplace_back(line);
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(false, SLIB_E_READ, "read(/proc/net/dev)");
    return true;
}

void describe(int sock, const std::string &name, short flags, ZOLTNETIF &record)
{
    snprintf(record.szName, sizeof record.szName, "%s", name.c_str());
    record.iFlags = flags;
    // iLink is 2 for a running interface and 0 otherwise.
    record.iLink = (flags & IFF_RUNNING) ? 2 : 0;
    struct ifreq request = zolt::net::interfaceRequest(name.c_str());
    // Only the first six bytes, an Ethernet address, are copied; on failure abMac keeps what it
    // had.
    if (ioctl(sock, SIOCGIFHWADDR, &request) == 0) memcpy(record.abMac, request.ifr_hwaddr.sa_data, 6);
    // A fresh request is built because the previous ioctl overwrote the union holding the address.
    request = zolt::net::interfaceRequest(name.c_str());
    if (ioctl(sock, SIOCGIFADDR, &request) == 0) {
        const auto *address = reinterpret_cast<const struct sockaddr_in *>(&request.ifr_addr);
        // inet_ntoa's result is copied at once into the record.
        snprintf(record.szIP, sizeof record.szIP, "%s", inet_ntoa(address->sin_addr));
    }
}

int getInterfaceInfo(ZOLTNETIF *list, int max, int excluded)
{
    std::vector<std::string> names;
    if (!interfaceNames(names)) return -1;
    zolt::UniqueFd sock = zolt::net::controlSocket();
    if (!sock) return ZOLT_FAIL_ERRNO(-1, SLIB_E_SYSCALL, "socket()");
    int count = 0;
    for (const std::string &name : names) {
        // With a null list the matches are only counted, still bounded by max.
        if (count >= max) break;
        struct ifreq request = zolt::net::interfaceRequest(name.c_str());
        // Interfaces whose flags cannot be read are skipped rather than failing the call.
        if (ioctl(sock.get(), SIOCGIFFLAGS, &request) != 0) continue;
        const short flags = request.ifr_flags;
        if (!(flags & IFF_UP) || (flags & excluded)) continue;
        if (list) describe(sock.get(), name, flags, list[count]);
        ++count;
    }
    if (list) {
        // Filled records are sorted by name, so the order of /proc/net/dev is not kept.
        std::sort(list, list + count,
                  [](const ZOLTNETIF &a, const ZOLTNETIF &b) { return strcmp(a.szName, b.szName) < 0; });
    }
    return count;
}

}  // namespace

extern "C" int ZOLTNetGetInterfaceInfo(ZOLTNETIF *pList, int nMax, int iType)
{
    const int excluded = excludedFlags(iType);
    // A negative max or a refused type is rejected before any file is read.
    if (nMax < 0 || excluded < 0) return ZOLT_FAIL(-1, SLIB_E_PARAM, "max=%d type=%d", nMax, iType);
    return ZOLT_C_BOUNDARY(-1, [&] { return getInterfaceInfo(pList, nMax, excluded); });
}
