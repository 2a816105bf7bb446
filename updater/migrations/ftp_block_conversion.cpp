// The addresses that older builds blocked for FTP in "/etc/hosts.deny" move into the
// auto-block list; the old switch "ftpipautodeny" gives way to the auto-block settings.
#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/sz_list.h>

#include "common/log.h"
#include "config_migration.h"
#include "string/sz_owner.h"

namespace {

constexpr char kModule[] = "updater";
constexpr char kOldSwitch[] = "ftpipautodeny";

// The settings of a device whose old switch was on: 5 attempts in 10 minutes, blocks that
// never expire, no mail.
void takeOverSwitch()
{
    if (SLIBFileCheckKeyValue(SLIB_ZOLTINFO_CONF, kOldSwitch, "yes", 0) != 1) return;
    const ZOLTAUTOBLOCKCONF conf{5, 10, 0, 0};
    if (ZOLTAutoBlockConfSet(&conf) < 0) zolt::logf(LOG_ERR, "%s:%d Failed to set autoblock config.", kModule, __LINE__);
}

}  // namespace

int AutoBlockConvertFTPBlockIP(void)
{
    zolt::SzListOwner blocked(PslSLIBSzListAlloc(1024));
    if (!blocked || SLIBSzListSort(blocked.get(), SLIB_SZLIST_SORT_BYTES) != 0) {
        zolt::logf(LOG_ERR, "%s:%d Out of memory!!", kModule, __LINE__);
        return -1;
    }
    if (ConnSecurityDenyIPEnum(blocked.addr()) < 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get FTP blocked ip list.", kModule, __LINE__);
        return -1;
    }
    if (blocked->nItem == 0) return 0;  // the old switch keeps its value

    takeOverSwitch();
    (void)SLIBFileRemoveKey(SLIB_ZOLTINFO_CONF, kOldSwitch);
    bool allAdded = true;
    for (int i = 0; i < blocked->nItem; ++i) {
        const char *ip = SzSLIBSzListGet(blocked.get(), i);
        if (ip && ZOLTAutoBlockIPAdd(ip) == 0) continue;
        zolt::logf(LOG_ERR, "%s:%d ZOLTAutoBlockIPAdd() failed!! szIP=[%s], zolterr=[0x%04X]", kModule, __LINE__,
                   ip ? ip : "", SLIBErrorGet());
        allAdded = false;
    }
    // The deny lines go only once every address is in the auto-block list.
    if (allAdded && ConnSecurityDenyIPDelete(blocked.get()) < 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to delete FTP blocked hosts. zolterr=[0x%04X]", kModule, __LINE__,
                   SLIBErrorGet());
        return -1;
    }
    return 0;
}
