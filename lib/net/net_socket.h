// Small pieces shared by the network interface functions: the control socket, interface
// request records and interface names.
#pragma once

#include <net/if.h>

#include <string>

#include "common/unique_fd.h"

namespace zolt::net {

// An IPv4 datagram socket for interface requests; invalid (errno set) on failure.
UniqueFd controlSocket();

// An interface request for name (cut to the kernel's 15 characters).
struct ifreq interfaceRequest(const char *name);

// True when name is one the kernel accepts for an interface, and so safe in a file name:
// 1 to 15 characters, no "/", ":" or white space, and neither "." nor "..".
bool usableInterfaceName(const char *name);

// "/etc/sysconfig/network-scripts/ifcfg-" and name.
std::string interfaceFile(const char *name);

}  // namespace zolt::net
