// Adaptive load balancing is no longer offered: a bond in that mode becomes
// active-backup.
#include <zolt/net.h>

#include "config_migration.h"

int RemoveALB(void)
{
    ZOLTLINKAGGR bond = {};
    if (ZOLTNetLinkAggrGet("bond0", &bond) < 0 || bond.iMode != ZOLT_NET_BOND_ALB) return 0;
    bond.iMode = ZOLT_NET_BOND_ACTIVE_BACKUP;
    return ZOLTNetLinkAggrSet(&bond) < 0 ? -1 : 0;
}
