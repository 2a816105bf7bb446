// Whether the appliance has a guest account (its factory settings say so).
#include <string.h>

#include <atomic>

#include <zolt/key_value.h>
#include <zolt/user.h>

extern "C" int ZOLTIsGuestSupported(void)
{
    // Read once; the factory defaults do not change while the process runs.
    static std::atomic<int> cached{-1};
    int supported = cached.load();
    if (supported < 0) {
        char value[8];
        const int found = SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "guestsupport", value, sizeof value, 0);
        supported = found > 0 && strcmp(value, "no") == 0 ? 0 : 1;
        cached.store(supported);
    }
    return supported;
}
