// Whether the device supports software RAID, as its factory settings say.
#include <strings.h>

#include <vector>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/raid.h>

namespace {

constexpr char kFactorySettings[] = "/etc.defaults/zoltinfo.conf";

}  // namespace

// The answer "/bin/get_key_value /etc.defaults/zoltinfo.conf supportraid" gives, read in
// process: yes when the value begins with "yes" in any case. A missing or unreadable key
// answers no, and the caller's error code is left as it was.
extern "C" int SLIBConfSupportRaid(void)
{
    const int saved = SLIBErrorGet();
    int support = 0;
    const int size = SLIBFileGetKeyValue(kFactorySettings, "supportraid", nullptr, 0, 0);
    if (size > 0) {
        std::vector<char> value(static_cast<size_t>(size));
        support = SLIBFileGetKeyValue(kFactorySettings, "supportraid", value.data(), size, 0) > 0 &&
                  strncasecmp(value.data(), "yes", 3) == 0;
    }
    if (SLIBErrorGet() != saved) SLIBErrorSet(saved);
    return support;
}
