/*
 * Provides what interface calls share: a close-on-exec IPv4 datagram socket, a zeroed request
 * holding a name, a name check, and the path of an interface's config file.
 */
#include "net/net_socket.h"

#include <string.h>
#include <sys/socket.h>

#include <zolt/net.h>

namespace zolt::net {

UniqueFd controlSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

struct ifreq interfaceRequest(const char *name)
{
    struct ifreq request {};
    // The zeroed request and the IFNAMSIZ - 1 limit keep ifr_name NUL-terminated even when name is
    // longer.
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    return request;
}

bool usableInterfaceName(const char *name)
{
    const size_t length = strnlen(name, IFNAMSIZ);
    return length > 0 && length < IFNAMSIZ && strcspn(name, "/: \t\n\v\f\r") == length && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

std::string interfaceFile(const char *name) { return std::string(ZOLT_NET_IFCFG_DIR "ifcfg-") + name; }

}  // namespace zolt::net
