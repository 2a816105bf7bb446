// Whether the device is a junior model, the one with the six-partition flash layout.
#include <stdio.h>
#include <string.h>

#include <string_view>

#include <zolt/key_value.h>
#include <zolt/mtd.h>

#include "common/unique_fd.h"

namespace {

// True when the hardware version line ends with "-j".
bool juniorHardware()
{
    zolt::UniqueFile in(fopen("/proc/sys/kernel/zolt_hw_version", "re"));
    char line[100];
    if (!in || !fgets(line, sizeof line, in.get())) return false;
    std::string_view version(line);
    if (!version.empty() && version.back() == '\n') version.remove_suffix(1);
    return version.size() >= 2 && version.ends_with("-j");
}

}  // namespace

extern "C" int SLIBIsJuniorModel(void)
{
    char unique[100] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "unique", unique, sizeof unique, 0) <= 0) return 0;
    const std::string_view model(unique);
    if (model.size() < 6) return 0;
    if (model.starts_with("sdkdebug")) return 1;
    if (model.size() >= 7 && model.ends_with("_junior")) return 1;
    return juniorHardware() ? 1 : 0;
}
