// Whether the device supports software RAID, as its factory settings say.
#include <stdio.h>
#include <strings.h>

#include <zolt/raid.h>

#include "common/log.h"

extern "C" int SLIBConfSupportRaid(void)
{
    static const char command[] = "/bin/get_key_value /etc.defaults/zoltinfo.conf supportraid";
    FILE *pipe = popen(command, "re");
    if (!pipe) {
        zolt::logf(LOG_DEBUG, "%s:%d Failed to popen cmd = '%s', errno=%m", "conf_support_raid", __LINE__, command);
        return 0;
    }
    char answer[8] = {};
    const bool read = fgets(answer, sizeof answer, pipe) != nullptr;
    // Read the rest so that the reader never dies of a closed pipe.
    char rest[64];
    while (fgets(rest, sizeof rest, pipe)) {
    }
    pclose(pipe);
    return read && strncasecmp(answer, "yes", 3) == 0 ? 1 : 0;
}
