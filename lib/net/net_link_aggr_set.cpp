// Creating, changing and dissolving the bond through the interface files, with the
// network stopped around the change.
#include <string.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/net.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "net/net_ifcfg.h"
#include "net/net_socket.h"
#include "string/sz_owner.h"

using zolt::net::SavedPorts;

namespace {

bool sameState(const ZOLTLINKAGGR &a, const ZOLTLINKAGGR &b)
{
    // Compares whole name and slot arrays byte by byte, so bytes past each terminator count too;
    // records built by ZOLTNetLinkAggrGet have those bytes zeroed.
    return memcmp(a.szName, b.szName, sizeof a.szName) == 0 && a.iMode == b.iMode &&
           a.iNoPartner == b.iNoPartner && a.iSlaveCount == b.iSlaveCount &&
           memcmp(a.aszSlaves, b.aszSlaves, sizeof a.aszSlaves) == 0;
}

// Names go into file names and command lines: each must be a plain interface name.
bool usableRecord(const ZOLTLINKAGGR &rec)
{
    // Mode must lie in 0..3 and the port count in 0..ZOLT_NET_SLAVE_MAX.
    if (!zolt::net::usableInterfaceName(rec.szName) || rec.iMode < 0 || rec.iMode > 3 || rec.iSlaveCount < 0 ||
        rec.iSlaveCount > ZOLT_NET_SLAVE_MAX) {
        return false;
    }
    for (int i = 0; i < rec.iSlaveCount; ++i) {
        // Dissolving passes over empty port names; a new bond needs every one.
        if (rec.iMode == ZOLT_NET_BOND_NONE && !rec.aszSlaves[i][0]) continue;
        if (!zolt::net::usableInterfaceName(rec.aszSlaves[i])) return false;
    }
    // A new bond needs at least two ports; dissolving needs none.
    return rec.iMode == ZOLT_NET_BOND_NONE || rec.iSlaveCount >= 2;
}

void removeFile(const std::string &path) { unlink(path.c_str()); }

int createBond(const ZOLTLINKAGGR &rec)
{
    const std::string bondFile = zolt::net::interfaceFile(rec.szName);
    SavedPorts saved;
    // The bond file is written first, then each port in turn; the loop stops at the first failure.
    bool done = zolt::net::writeBondFile(rec.szName, rec.aszSlaves[0], rec.iMode) == 0;
    for (int i = 0; done && i < rec.iSlaveCount; ++i) {
        done = zolt::net::writePortFile(rec.aszSlaves[i], rec.szName, saved) == 0;
    }
    if (!done) {
        // Only ports whose copies were made are put back; the half-made bond file is removed.
        zolt::net::restorePortFiles(saved);
        removeFile(bondFile);
        return -1;
    }
    // On success every port's ".saved" copy is deleted, since nothing will be rolled back.
    for (int i = 0; i < rec.iSlaveCount; ++i) removeFile(zolt::net::interfaceFile(rec.aszSlaves[i]) + ".saved");
    return 0;
}

int dissolveBond(const ZOLTLINKAGGR &rec)
{
    const std::string bondFile = zolt::net::interfaceFile(rec.szName);
    SavedPorts saved;
    // The first port takes over the bond's address settings.
    if (rec.iSlaveCount > 0 && rec.aszSlaves[0][0]) {
        // The bond's file is copied over the first port's file, so that port carries the address
        // settings.
        if (zolt::net::copyFile(bondFile, zolt::net::interfaceFile(rec.aszSlaves[0])) != 0) {
            return ZOLT_FAIL(-1, SLIB_E_EXEC, "/bin/cp -f %s %s failed", bondFile.c_str(),
                             zolt::net::interfaceFile(rec.aszSlaves[0]).c_str());
        }
    }
    for (int i = 0; i < rec.iSlaveCount; ++i) {
        // Empty port names, allowed by usableRecord when dissolving, are skipped.
        if (!rec.aszSlaves[i][0]) continue;
        if (zolt::net::writePortFile(rec.aszSlaves[i], nullptr, saved) != 0) {
            // Ports already rewritten get their saved files back; the bond file is left in place.
            zolt::net::restorePortFiles(saved);
            return -1;
        }
    }
    // The bond file is removed only after every port was rewritten.
    removeFile(bondFile);
    return 0;
}

// The ports of the bond as the kernel has it, added to rec.
int addKernelPorts(ZOLTLINKAGGR &rec)
{
    zolt::SzListOwner ports(PslSLIBSzListAlloc(1024));
    if (!ports) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    // No kernel ports leaves rec unchanged and is not an error.
    if (ZOLTNetLinkAggrPhyGet(rec.szName, ports.addr()) <= 0) return 0;
    for (int i = 0; i < ports->nItem; ++i) {
        if (ZOLTNetLinkAggrSlaveAdd(&rec, SzSLIBSzListGet(ports.get(), i)) != 0) return -1;
    }
    return 0;
}

// The script's exit status is ignored.
void runNetworkScript(const char *action) { (void)SLIBProcExec("/etc/rc.network", action, nullptr, nullptr, nullptr); }

int linkAggrSet(const ZOLTLINKAGGR &wanted)
{
    ZOLTLINKAGGR current;
    // An unreadable current state counts as no current bond; current is only used when haveCurrent
    // is true.
    const bool haveCurrent = ZOLTNetLinkAggrGet(wanted.szName, &current) == 0;
    // An unchanged bond returns at once, without stopping the network.
    if (haveCurrent && sameState(current, wanted)) return 0;

    ZOLTLINKAGGR rec = wanted;
    // Dissolving with no ports listed takes the ports the kernel currently has in the bond.
    if (rec.iMode == ZOLT_NET_BOND_NONE && rec.iSlaveCount == 0 && addKernelPorts(rec) != 0) return -1;

    // The network is stopped for the whole change and started again whether or not it succeeded.
    runNetworkScript("stop");
    int result;
    if (rec.iMode == ZOLT_NET_BOND_NONE) {
        result = dissolveBond(rec);
    } else {
        // An existing bond with ports is dissolved before the new one is written; a failure there
        // does not stop the creation.
        if (haveCurrent && current.iSlaveCount > 0) (void)dissolveBond(current);
        result = createBond(rec);
    }
    runNetworkScript("start");
    return result;
}

}  // namespace

extern "C" int ZOLTNetLinkAggrSet(const ZOLTLINKAGGR *pRec)
{
    if (!pRec || !usableRecord(*pRec)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "unusable bond record");
    return ZOLT_C_BOUNDARY(-1, [&] { return linkAggrSet(*pRec); });
}
