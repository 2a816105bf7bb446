#include "net/net_ifcfg.h"

#include <strings.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/sz_hash.h>

#include "common/fail.h"
#include "net/net_socket.h"
#include "string/sz_owner.h"

namespace zolt::net {
namespace {

// Indexed by the mode given to writeBondFile, and index 0 holds no options. The double quotes
// belong to each value, so the file gets a quoted option string.
const char *const kBondingOpts[] = {
    nullptr,
    "\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"",
    "\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"",
    "\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"",
};

struct KeyChanges {
    // Both tables are allocated up front; operator bool is false when either allocation failed,
    // and callers check it before any put.
    SzHashOwner set{PshSLIBSzHashAlloc(1024)};
    SzHashOwner remove{PshSLIBSzHashAlloc(1024)};

    explicit operator bool() const { return set && remove; }
    bool put(const char *key, const char *value) { return SLIBSzHashSetValue(set.addr(), key, value) >= 0; }
    bool drop(std::initializer_list<const char *> keys)
    {
        for (const char *key : keys) {
            // Keys to remove go into the remove table with an empty value; the first failed insert
            // stops the loop.
            if (SLIBSzHashSetValue(remove.addr(), key, "") < 0) return false;
        }
        return true;
    }
    int applyTo(const std::string &file)
    {
        // Any result other than -1 from SLIBFileSetKeys counts as success.
        return SLIBFileSetKeys(file.c_str(), set.get(), remove.get(), SLIB_KV_FORMAT_DEFAULT) == -1 ? -1 : 0;
    }
};

// Sets BOOTPROTO to "dhcp" unless file already gives "static" or "dhcp".
bool keepOrDefaultBootProto(const std::string &file, KeyChanges &changes)
{
    char proto[64] = {};
    // The comparison ignores case, so "STATIC" is kept; a missing key, an empty value or anything
    // else, such as "none", makes BOOTPROTO "dhcp".
    const bool known = SLIBFileGetKeyValue(file.c_str(), "BOOTPROTO", proto, sizeof proto, 0) > 0 &&
                       (strcasecmp(proto, "static") == 0 || strcasecmp(proto, "dhcp") == 0);
    // The || short-circuits, so a known value leaves the set table untouched.
    return known || changes.put("BOOTPROTO", "dhcp");
}

}  // namespace

int copyFile(const std::string &from, const std::string &to)
{
    return SLIBProcExec("/bin/cp", "-f", from.c_str(), to.c_str(), nullptr);
}

int writePortFile(const char *port, const char *bond, SavedPorts &saved)
{
    KeyChanges changes;
    if (!changes) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    const std::string file = interfaceFile(port);
    // filled is chained with && so the first failed put or drop skips all later ones.
    bool filled = changes.put("DEVICE", port);
    if (bond) {
        // A member port loses its address keys; the bond's own file carries them.
        filled = filled && changes.put("BOOTPROTO", "none") && changes.put("USERCTL", "no") &&
                 changes.put("MASTER", bond) && changes.put("SLAVE", "yes") &&
                 changes.drop({"IPADDR", "NETMASK", "NETWORK", "BROADCAST"});
    } else {
        filled = filled && keepOrDefaultBootProto(file, changes) &&
                 changes.drop({"USERCTL", "BONDING_OPTS", "MASTER", "SLAVE"});
    }
    if (!filled) return -1;
    // A failed copy does not stop the rewrite; the port is just not noted, so restorePortFiles
    // leaves its file alone.
    if (copyFile(file, file + ".saved") == 0) saved.emplace_back(port);
    return changes.applyTo(file);
}

int writeBondFile(const char *bond, const char *firstPort, int mode)
{
    const std::string file = interfaceFile(bond);
    // The copy runs before any port is rewritten, so the bond inherits the first port's address
    // keys; its exit status is not checked.
    copyFile(interfaceFile(firstPort), file);
    KeyChanges changes;
    if (!changes) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    // BOOTPROTO is read from the freshly copied file, so the port's static or dhcp choice carries
    // over to the bond.
    const bool filled = keepOrDefaultBootProto(file, changes) && changes.put("DEVICE", bond) &&
                        changes.put("ONBOOT", "yes") && changes.put("USERCTL", "no") &&
                        changes.put("BONDING_OPTS", kBondingOpts[mode]) && changes.drop({"MASTER", "SLAVE"});
    return filled ? changes.applyTo(file) : -1;
}

void restorePortFiles(const SavedPorts &saved)
{
    for (const std::string &port : saved) {
        // mv puts the saved copy back in place and removes it; its status is ignored.
        const std::string file = interfaceFile(port.c_str());
        (void)SLIBProcExec("/bin/mv", "-f", (file + ".saved").c_str(), file.c_str(), nullptr);
    }
}

}  // namespace zolt::net
