// Messages of the rsync account functions: "module function(line)..." with the module
// name of their group.
#pragma once

#include "common/log.h"

#define RSYNC_LOG(module, function, fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s %s(%d)" fmt, module, function, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace zolt::rsync {

inline constexpr const char *kSetModule = "netbkp_set_server_passwd";
inline constexpr const char *kDelModule = "netbkp_del_secret";
inline constexpr const char *kGetModule = "netbkp_get_server_passwd";

}  // namespace zolt::rsync
