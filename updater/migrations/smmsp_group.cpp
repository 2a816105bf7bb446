#include <string.h>

#include <string>

#include <zolt/error.h>
#include <zolt/line_file.h>

#include "common/c_boundary.h"
#include "common/log.h"
#include "service_migrations.h"

namespace {

constexpr const char *kGroupFile = "/etc/group";
constexpr const char *kSmmspKey = "smmsp:";

// The "smmsp" line with "admin" among its members: right before the member "nobody" when
// there is one (so a list ending in ",nobody" ends in ",admin,nobody"), otherwise at the
// end. No member is dropped, and an empty list becomes "admin" alone.
std::string withAdmin(const std::string &line)
{
    size_t members = 0;
    for (int field = 0; field < 3; ++field) {
        members = line.find(':', members);
        if (members == std::string::npos) return line + ",admin";
        ++members;
    }
    const size_t listEnd = line.find_first_of(":\n", members);
    const std::string list = line.substr(members, listEnd == std::string::npos ? std::string::npos : listEnd - members);
    const std::string rest = listEnd == std::string::npos ? "" : line.substr(listEnd);
    std::string updated;
    if (list.empty()) {
        updated = "admin";
    } else {
        const std::string padded = "," + list + ",";
        const size_t nobody = padded.find(",nobody,");
        if (nobody == std::string::npos)
            updated = list + ",admin";
        else
            updated = padded.substr(1, nobody) + "admin," + padded.substr(nobody + 1, padded.size() - nobody - 2);
    }
    return line.substr(0, members) + updated + rest;
}

}  // namespace

void CheckAndUpdateSmmspGroup(void)
{
    char line[1024] = {};
    if (SLIBFileGetLine(kGroupFile, kSmmspKey, line, sizeof line, SLIB_LINE_PREFIX) <= 0) {
        zolt::logf(LOG_ERR, "%s (%s):%d SLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", "updater",
                   __func__, __LINE__, kGroupFile, kSmmspKey, SLIBErrorGet());
        return;
    }
    if (strstr(line, "admin")) return;
    ZOLT_C_BOUNDARY_VOID([&] {
        const std::string updated = withAdmin(line);
        if (SLIBFileSetLine(kGroupFile, kSmmspKey, updated.c_str(), SLIB_LINE_PREFIX) < 0)
            zolt::logf(LOG_ERR, "%s (%s):%d SLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", "updater",
                       "CheckAndUpdateSmmspGroup", __LINE__, kGroupFile, kSmmspKey, SLIBErrorGet());
    });
}
