// Bonds: the bond record's ports, the kernel's bond read from the bonding driver's files
// (fixtures here: this kernel has no bonding driver), and the interface files written to
// create, change and dissolve a bond around the network script.
#include <string.h>
#include <sys/mount.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/net.h>
#include <zolt/sz_list.h>

#include "appliance_net.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;
namespace fs = std::filesystem;

namespace {

// The directory the interface files live in; each file is named ifcfg- followed by the interface
// name.
const std::string kDir = ZOLT_NET_IFCFG_DIR;

// The record starts zeroed, so its count is 0 and every slot is empty, and name must fit szName.
// Ports go through ZOLTNetLinkAggrSlaveAdd, so their order and checks are the library's; a refused
// port fails the test, but the record is still returned.
ZOLTLINKAGGR bondRecord(const char *name, int mode, std::vector<const char *> ports)
{
    ZOLTLINKAGGR rec;
    memset(&rec, 0, sizeof rec);
    strcpy(rec.szName, name);
    rec.iMode = mode;
    for (const char *port : ports) {
        if (ZOLTNetLinkAggrSlaveAdd(&rec, port) != 0) ADD_FAILURE() << "cannot add " << port;
    }
    return rec;
}

// Only the first iSlaveCount slots are read.
std::vector<std::string> portsOf(const ZOLTLINKAGGR &rec)
{
    std::vector<std::string> ports;
    for (int i = 0; i < rec.iSlaveCount; ++i) ports.emplace_back(rec.aszSlaves[i]);
    return ports;
}

std::string ifcfg(const std::string &name) { return readFile(kDir + "ifcfg-" + name); }

// The lines of a text, in any order: keys added to a file may come in any order.
std::multiset<std::string> linesOf(const std::string &text)
{
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

void putIfcfg(const std::string &name, const std::string &text) { writeFile(kDir + "ifcfg-" + name, text); }

class LinkAggrTest : public ::testing::Test {
protected:
    // Runs before each test: putIfcfg needs the directory to exist, and the installed network
    // script is the one whose calls networkScriptCalls reports.
    void SetUp() override
    {
        fs::create_directories(kDir);
        ApplianceNet::installNetworkScript();
    }

    // The kernel's bond0 with these ports and mode text.
    void kernelBond(const std::string &slaves, const std::string &mode)
    {
        // Writes bond0's bonding/slaves and bonding/mode files, which ZOLTNetLinkAggrGet and
        // ZOLTNetLinkAggrSet read.
        net.sysNet("bond0", "bonding/slaves", slaves);
        net.sysNet("bond0", "bonding/mode", mode);
    }

    ApplianceNet net;
};

TEST_F(LinkAggrTest, RecordKeepsPortsSortedUniqueAndAtMostEight)
{
    // Given eth2, eth0 and eth1, the record holds them in name order.
    ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_ALB, {"eth2", "eth0", "eth1"});
    EXPECT_EQ(portsOf(rec), (std::vector<std::string>{"eth0", "eth1", "eth2"}));
    // Find returns the slot index, and eth1 sits in slot 1.
    EXPECT_EQ(ZOLTNetLinkAggrSlaveFind(&rec, "eth1"), 1);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrSlaveFind(&rec, "eth3"), -1); }), SLIB_E_BONDNOENT);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrSlaveAdd(&rec, "eth1"), -1); }), SLIB_E_BONDDUP);
    // Five more ports bring the record to eight.
    for (const char *port : {"eth3", "eth4", "eth5", "eth6", "eth7"}) ASSERT_EQ(ZOLTNetLinkAggrSlaveAdd(&rec, port), 0);
    // A ninth port is refused with SLIB_E_BONDFULL, and the count stays at eight.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrSlaveAdd(&rec, "eth8"), -1); }), SLIB_E_BONDFULL);
    EXPECT_EQ(rec.iSlaveCount, 8);
    // A name that would fill its slot without a terminator.
    ZOLTLINKAGGR other = bondRecord("bond0", 0, {});
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrSlaveAdd(&other, "sixteen-chars-xx"), -1); }), SLIB_E_PARAM);
}

TEST_F(LinkAggrTest, ReadsTheKernelsBond)
{
    // Each mode text is the name and number that the bonding driver's mode file holds. iNoPartner
    // is 1 when the partner MAC is all zeros or the status file is absent, and 0 when there is a
    // real partner.
    const struct {
        const char *mode;
        const char *partner; // null: no status file
        int iMode;
        int iNoPartner;
    } cases[] = {
        {"balance-alb 6\n", nullptr, ZOLT_NET_BOND_ALB, 0},
        {"active-backup 1\n", nullptr, ZOLT_NET_BOND_ACTIVE_BACKUP, 0},
        {"802.3ad 4\n", "\tPartner Mac Address: 00:1b:21:3c:4d:5e\n", ZOLT_NET_BOND_8023AD, 0},
        {"802.3ad 4\n", "\tPartner Mac Address: 00:00:00:00:00:00\n", ZOLT_NET_BOND_8023AD, 1},
        {"802.3ad 4\n", nullptr, ZOLT_NET_BOND_8023AD, 1},
    };
    for (const auto &c : cases) {
        // The ports are written as eth1 then eth0, yet the record comes back in name order.
        kernelBond("eth1 eth0\n", c.mode);
        if (c.partner) {
            net.procNet({{"bonding/bond0", std::string("Bonding Mode: IEEE 802.3ad\n\tSystem MAC address: "
                                                       "00:11:32:00:00:01\n") + c.partner}});
        }
        ZOLTLINKAGGR rec;
        // Filled with 0x5A so that each field checked below must have been written by the call.
        memset(&rec, 0x5A, sizeof rec);
        ASSERT_EQ(ZOLTNetLinkAggrGet("bond0", &rec), 0);
        EXPECT_STREQ(rec.szName, "bond0");
        EXPECT_EQ(rec.iMode, c.iMode) << c.mode;
        EXPECT_EQ(rec.iNoPartner, c.iNoPartner) << c.mode << (c.partner ? c.partner : "no file");
        EXPECT_EQ(portsOf(rec), (std::vector<std::string>{"eth0", "eth1"}));
    }
}

TEST_F(LinkAggrTest, NoBondAndUnsupportedModesReadAsModeZero)
{
    ZOLTLINKAGGR rec;
    // eth0 is no bond, but the call still succeeds, with mode 0 and no ports.
    ASSERT_EQ(ZOLTNetLinkAggrGet("eth0", &rec), 0);
    EXPECT_EQ(rec.iMode, 0);
    EXPECT_EQ(rec.iSlaveCount, 0);

    kernelBond("eth0 eth1\n", "balance-rr 0\n");
    LogCapture log;
    // balance-rr is not a supported mode: the call gives mode 0 and a log line, but both ports are
    // still read.
    ASSERT_EQ(ZOLTNetLinkAggrGet("bond0", &rec), 0);
    EXPECT_EQ(rec.iMode, 0);
    EXPECT_EQ(rec.iSlaveCount, 2);
    EXPECT_TRUE(log.contains("Non-supported bonding mode [balance-rr 0]"));

    // Ports but no readable mode.
    net.sysNet("bond1", "bonding/slaves", "eth2\n");
    // bond1 has a ports file but no mode file, so the call returns -1 with SLIB_E_OPEN.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrGet("bond1", &rec), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrGet(nullptr, &rec), -1); }), SLIB_E_PARAM);
}

TEST_F(LinkAggrTest, PortListAndPartner)
{
    // Tabs and runs of spaces both separate names, giving three.
    net.sysNet("bond0", "bonding/slaves", "eth0\teth1  eth2\n");
    zolt::SzListOwner list(PslSLIBSzListAlloc(1024));
    // The result is the number of names added to the list.
    ASSERT_EQ(ZOLTNetLinkAggrPhyGet("bond0", list.addr()), 3);
    EXPECT_STREQ(SzSLIBSzListGet(list.get(), 2), "eth2");
    // A missing ports file gives SLIB_E_OPEN, while an empty one gives SLIB_E_READ.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrPhyGet("bond9", list.addr()), -1); }), SLIB_E_OPEN);
    net.sysNet("bond1", "bonding/slaves", "");
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrPhyGet("bond1", list.addr()), -1); }), SLIB_E_READ);

    // Without a status file for bond0, the call returns 0 and sets SLIB_E_BONDNOENT.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetLinkAggrPartnerGet("bond0"), 0); }), SLIB_E_BONDNOENT);
    net.procNet({{"bonding/bond0", "\tPartner Mac Address: \t\r\n"}});
    // A partner line whose value is only whitespace also returns 0.
    EXPECT_EQ(ZOLTNetLinkAggrPartnerGet("bond0"), 0);
}

TEST_F(LinkAggrTest, EqualStateRunsNothing)
{
    // The kernel's bond already has this record's mode and ports. The set call therefore neither
    // runs the network script nor writes an interface file, and eth0's file stays the only one.
    kernelBond("eth0 eth1\n", "active-backup 1\n");
    putIfcfg("eth0", "DEVICE=eth0\nMASTER=bond0\nSLAVE=yes\n");
    const ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_ACTIVE_BACKUP, {"eth0", "eth1"});
    ASSERT_EQ(ZOLTNetLinkAggrSet(&rec), 0);
    EXPECT_TRUE(ApplianceNet::networkScriptCalls().empty());
    EXPECT_EQ(listDir(kDir), std::vector<std::string>{"ifcfg-eth0"});
}

TEST_F(LinkAggrTest, CreatesABondFromStandalonePorts)
{
    // eth0 has a static address, while eth1 uses DHCP.
    putIfcfg("eth0", "DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=192.168.1.10\nNETMASK=255.255.255.0\n");
    putIfcfg("eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\nONBOOT=yes\n");
    const ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_8023AD, {"eth1", "eth0"});
    ASSERT_EQ(ZOLTNetLinkAggrSet(&rec), 0);

    EXPECT_EQ(ApplianceNet::networkScriptCalls(), (std::vector<std::string>{"stop", "start"}));
    // bond0 takes eth0's address lines. For 802.3ad the options give the mode as a number with
    // lacp_rate=fast, unlike the named active-backup mode in the next test.
    EXPECT_EQ(linesOf(ifcfg("bond0")),
              linesOf("DEVICE=bond0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=192.168.1.10\nNETMASK=255.255.255.0\n"
              "BONDING_OPTS=\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"\nUSERCTL=no\n"));
    for (const char *port : {"eth0", "eth1"}) {
        const std::string text = ifcfg(port);
        EXPECT_NE(text.find(std::string("DEVICE=") + port + "\n"), std::string::npos);
        // Each port becomes a slave of bond0, with no protocol of its own.
        for (const char *line : {"BOOTPROTO=none\n", "MASTER=bond0\n", "SLAVE=yes\n", "USERCTL=no\n", "ONBOOT=yes\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << port << " lacks " << line;
        }
        // The address moved to the bond, so no port keeps one.
        EXPECT_EQ(text.find("IPADDR"), std::string::npos) << port;
    }
    // No .saved copy is left after creating a bond.
    EXPECT_EQ(listDir(kDir), (std::vector<std::string>{"ifcfg-bond0", "ifcfg-eth0", "ifcfg-eth1"}));
}

TEST_F(LinkAggrTest, ChangingTheModeDissolvesAndCreatesAgain)
{
    // The kernel runs bond0 as balance-alb, and the record asks for active-backup with the same
    // ports.
    kernelBond("eth0 eth1\n", "balance-alb 6\n");
    putIfcfg("bond0", "DEVICE=bond0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=10.0.0.5\nUSERCTL=no\n"
                      "BONDING_OPTS=\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"\n");
    putIfcfg("eth0", "DEVICE=eth0\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n");
    putIfcfg("eth1", "DEVICE=eth1\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n");
    const ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_ACTIVE_BACKUP, {"eth0", "eth1"});
    ASSERT_EQ(ZOLTNetLinkAggrSet(&rec), 0);

    EXPECT_EQ(ApplianceNet::networkScriptCalls(), (std::vector<std::string>{"stop", "start"}));
    // eth0 took the bond's settings on the way, so the new bond keeps the address.
    EXPECT_EQ(linesOf(ifcfg("bond0")),
              linesOf("DEVICE=bond0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=10.0.0.5\nUSERCTL=no\n"
              "BONDING_OPTS=\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"\n"));
    // eth1's file comes out unchanged.
    EXPECT_EQ(linesOf(ifcfg("eth1")),
              linesOf("DEVICE=eth1\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n"));
    // Only eth0 gained ONBOOT=yes.
    EXPECT_EQ(linesOf(ifcfg("eth0")),
              linesOf("DEVICE=eth0\nBOOTPROTO=none\nONBOOT=yes\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n"));
    // Neither the dissolution nor the new bond leaves a .saved copy here.
    EXPECT_EQ(listDir(kDir), (std::vector<std::string>{"ifcfg-bond0", "ifcfg-eth0", "ifcfg-eth1"}));
}

TEST_F(LinkAggrTest, DissolvingHandsTheAddressToTheFirstPort)
{
    kernelBond("eth0 eth1\n", "802.3ad 4\n");
    putIfcfg("bond0", "DEVICE=bond0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=10.0.0.5\nUSERCTL=no\n"
                      "BONDING_OPTS=\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"\n");
    putIfcfg("eth0", "DEVICE=eth0\nBOOTPROTO=none\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n");
    putIfcfg("eth1", "DEVICE=eth1\nBOOTPROTO=none\nONBOOT=yes\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n");
    const ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_NONE, {}); // ports from the kernel
    ASSERT_EQ(ZOLTNetLinkAggrSet(&rec), 0);

    EXPECT_EQ(ApplianceNet::networkScriptCalls(), (std::vector<std::string>{"stop", "start"}));
    // The bond's address and ONBOOT move to eth0 with BOOTPROTO=static, and the slave lines and
    // USERCTL are dropped.
    EXPECT_EQ(linesOf(ifcfg("eth0")),
              linesOf("DEVICE=eth0\nBOOTPROTO=static\nONBOOT=yes\nIPADDR=10.0.0.5\n"));
    // eth1 is left on DHCP with no slave lines.
    EXPECT_EQ(linesOf(ifcfg("eth1")),
              linesOf("DEVICE=eth1\nBOOTPROTO=dhcp\nONBOOT=yes\n"));
    // The ".saved" copies stay after a dissolution.
    EXPECT_EQ(listDir(kDir),
              (std::vector<std::string>{"ifcfg-eth0", "ifcfg-eth0.saved", "ifcfg-eth1", "ifcfg-eth1.saved"}));
}

TEST_F(LinkAggrTest, AFailedPortPutsBackOnlyTheFilesThisChangeSaved)
{
    // The file contents that the failed change must leave in place.
    const std::string eth0 = "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=192.168.1.10\n";
    const std::string eth2 = "DEVICE=eth2\nBOOTPROTO=dhcp\n";
    const std::string staleEth2 = "DEVICE=eth2\nMASTER=bond7\nSLAVE=yes\n";
    putIfcfg("eth0", eth0);
    putIfcfg("eth1", "DEVICE=eth1\nBOOTPROTO=dhcp\n");
    putIfcfg("eth2", eth2);
    putIfcfg("eth2.saved", staleEth2); // left by an earlier dissolution
    // eth1's file cannot be replaced: a read-only mount of its own.
    const std::string eth1File = kDir + "ifcfg-eth1";
    // Bind-mounts the file on itself and then remounts that bind read-only, so replacing the file
    // fails while reading it still works.
    ASSERT_EQ(mount(eth1File.c_str(), eth1File.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, eth1File.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const ZOLTLINKAGGR rec = bondRecord("bond0", ZOLT_NET_BOND_ALB, {"eth0", "eth1", "eth2"});
    EXPECT_EQ(ZOLTNetLinkAggrSet(&rec), -1);
    // The mount is detached lazily right after the call, whatever the call returned.
    umount2(eth1File.c_str(), MNT_DETACH);

    // The network script was still stopped and started despite the failure.
    EXPECT_EQ(ApplianceNet::networkScriptCalls(), (std::vector<std::string>{"stop", "start"}));
    // eth0 and eth2 are back as they were.
    EXPECT_EQ(ifcfg("eth0"), eth0);
    EXPECT_EQ(ifcfg("eth2"), eth2);
    // The older eth2.saved, which this change did not make, is left untouched rather than
    // restored.
    EXPECT_EQ(ifcfg("eth2.saved"), staleEth2);
    // Nothing this change created remains: there is no bond file and no eth0.saved.
    EXPECT_FALSE(fileExists(kDir + "ifcfg-bond0"));
    EXPECT_FALSE(fileExists(kDir + "ifcfg-eth0.saved"));
}

TEST_F(LinkAggrTest, RefusesUnusableRecordsBeforeStoppingTheNetwork)
{
    // Each record here is refused: an empty name, the raw mode 4, a single port, a bond name or
    // port name with path parts, and a port name with a space.
    const ZOLTLINKAGGR cases[] = {
        bondRecord("", ZOLT_NET_BOND_ALB, {"eth0", "eth1"}),
        bondRecord("bond0", 4, {"eth0", "eth1"}),
        bondRecord("bond0", ZOLT_NET_BOND_ALB, {"eth0"}),
        bondRecord("../bond0", ZOLT_NET_BOND_ALB, {"eth0", "eth1"}),
        bondRecord("bond0", ZOLT_NET_BOND_ALB, {"eth0", "../../x"}),
        bondRecord("bond0", ZOLT_NET_BOND_ALB, {"eth0", "eth 1"}),
    };
    for (const ZOLTLINKAGGR &rec : cases) {
        // Each case fails with SLIB_E_PARAM, and the name is printed to tell the cases apart.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetLinkAggrSet(&rec), -1); }), SLIB_E_PARAM) << rec.szName;
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetLinkAggrSet(nullptr), -1); }), SLIB_E_PARAM);
    // No script call was recorded, so every refusal came before the network was stopped.
    EXPECT_TRUE(ApplianceNet::networkScriptCalls().empty());
}

}  // namespace
