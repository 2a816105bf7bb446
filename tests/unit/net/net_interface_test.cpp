// The interface list and the MTU functions against real ports of the appliance's network
// namespace; bond flags and port speeds this kernel cannot give come from fixtures.
#include <string.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/net.h>

#include "appliance_net.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Profile text for net.setUp: eth0 with an address and a MAC, eth1 with only a down link, so a
// fully described port is checked next to a bare one.
constexpr char kTwoPorts[] =
    "NET_PORTS=\"eth0 eth1\"\n"
    "NET_ETH0_ADDR=192.168.10.2/24\n"
    "NET_ETH0_MAC=00:11:32:0a:0b:0c\n"
    "NET_ETH1_LINK=down\n";

// Flags of a port and of a bond as the bonding driver sets them.
constexpr char kSlaveFlags[] = "0x1843"; // UP BROADCAST RUNNING SLAVE MULTICAST
// SelectsBondsAndPortsByType gives both ports the slave flags and bond0 the master flags; the
// physical type then picks the ports and the addressed type only bond0.
constexpr char kMasterFlags[] = "0x1443"; // UP BROADCAST RUNNING MASTER MULTICAST

// Reads the first count entries, so count must be within 0..list.size(); this is why callers clamp
// a -1 result to 0 before calling.
std::vector<std::string> namesOf(const std::vector<ZOLTNETIF> &list, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(list[i].szName);
    return names;
}

// The settings file's whole text, or an empty string when the file does not exist, so each stored
// MTU line can be searched for with find.
std::string zoltinfo() { return fileExists(SLIB_ZOLTINFO_CONF) ? readFile(SLIB_ZOLTINFO_CONF) : ""; }

class NetInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SLIBFileLockCheckDir(), 0); }
    ApplianceNet net;
    PauseRecorder pauses;  // the ports' settling after an MTU change is not waited for
};

TEST_F(NetInterfaceTest, ListsRealPortsWithAddressLinkAndFlags)
{
    ASSERT_TRUE(net.setUp(kTwoPorts));
    std::vector<ZOLTNETIF> list(8);
    // Every byte holds 0x5A before the call, so a field the call does not write still holds that
    // pattern when read back.
    memset(list.data(), 0x5A, list.size() * sizeof(ZOLTNETIF));
    // There is room for eight entries and every type is selected; the result is the number of
    // entries written, 2 here, in name order.
    const int count = ZOLTNetGetInterfaceInfo(list.data(), 8, ZOLT_NET_IF_ALL);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(namesOf(list, count), (std::vector<std::string>{"eth0", "eth1"}));

    const ZOLTNETIF &eth0 = list[0];
    EXPECT_STREQ(eth0.szIP, "192.168.10.2");
    const unsigned char mac[6] = {0x00, 0x11, 0x32, 0x0a, 0x0b, 0x0c};
    EXPECT_EQ(memcmp(eth0.abMac, mac, 6), 0);
    EXPECT_EQ(eth0.iLink, 2);
    EXPECT_TRUE(eth0.iFlags & 0x1);
    // eth1 is up without a carrier and without an address: listed, no link, text untouched.
    EXPECT_EQ(list[1].iLink, 0);
    EXPECT_EQ(list[1].szIP[0], 0x5A);

    // Only counting, and a limit.
    EXPECT_EQ(ZOLTNetGetInterfaceInfo(nullptr, 8, ZOLT_NET_IF_ALL), 2);
    // A limit of 1 writes only eth0 and returns 1, and a limit of 0 returns 0. A negative limit is
    // refused with SLIB_E_PARAM in the next test.
    EXPECT_EQ(ZOLTNetGetInterfaceInfo(list.data(), 1, ZOLT_NET_IF_ALL), 1);
    EXPECT_EQ(ZOLTNetGetInterfaceInfo(list.data(), 0, ZOLT_NET_IF_ALL), 0);
}

TEST_F(NetInterfaceTest, SelectsBondsAndPortsByType)
{
    ASSERT_TRUE(net.setUp(kTwoPorts));
    net.sysNet("eth0", "flags", kSlaveFlags);
    net.sysNet("eth1", "flags", kSlaveFlags);
    net.sysNet("bond0", "flags", kMasterFlags);
    // lo is in the device table but in none of the expected lists, so every type leaves it out.
    net.procNet({{"dev", procNetDev({"lo", "eth0", "eth1", "bond0"})}});

    // The ALL results are in name order, so bond0 comes before the ports; type 5 is accepted and
    // gives the same list as ZOLT_NET_IF_ALL.
    const struct {
        int type;
        std::vector<std::string> names;
    } cases[] = {
        {ZOLT_NET_IF_PHYSICAL, {"eth0", "eth1"}},
        {ZOLT_NET_IF_ADDRESSED, {"bond0"}},
        {ZOLT_NET_IF_ALL, {"bond0", "eth0", "eth1"}},
        {5, {"bond0", "eth0", "eth1"}},
    };
    for (const auto &c : cases) {
        std::vector<ZOLTNETIF> list(8);
        const int count = ZOLTNetGetInterfaceInfo(list.data(), 8, c.type);
        // A refused type returns -1; clamping it to 0 turns the mismatch into a failed comparison
        // rather than a read past the list.
        EXPECT_EQ(namesOf(list, count < 0 ? 0 : count), c.names) << "type " << c.type;
    }
    // Types 0, 4 and -1 are refused even when only counting; codeOf's result is compared with
    // SLIB_E_PARAM.
    for (int type : {0, 4, -1}) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetGetInterfaceInfo(nullptr, 8, type), -1); }), SLIB_E_PARAM);
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetGetInterfaceInfo(nullptr, -1, 3), -1); }), SLIB_E_PARAM);
}

TEST_F(NetInterfaceTest, LooksAtTheFirstEightInterfacesOnly)
{
    std::vector<std::string> names;
    // Names are added from if9 down to if0, so the device table lists if9 first.
    for (int i = 9; i >= 0; --i) {
        names.push_back("if" + std::to_string(i));
        net.sysNet(names.back(), "flags", "0x1043");
    }
    net.procNet({{"dev", procNetDev(names)}});
    std::vector<ZOLTNETIF> list(10);
    // There are ten interfaces and room for ten, yet only eight come back. These are the first
    // eight of the table, if9 to if2, returned in name order, so if0 and if1 are missing.
    ASSERT_EQ(ZOLTNetGetInterfaceInfo(list.data(), 10, ZOLT_NET_IF_ALL), 8);
    EXPECT_EQ(namesOf(list, 8), (std::vector<std::string>{"if2", "if3", "if4", "if5", "if6", "if7", "if8", "if9"}));
}

TEST_F(NetInterfaceTest, ReadsLinkSettingsAndMtu)
{
    ASSERT_TRUE(net.setUp("NET_PORTS=eth0\nNET_ETH0_MTU=1400\n"));
    // Speeds other than 10, 100 and 1000 read as -1 (2500 here), and a duplex other than half or
    // full reads as -1. The MTU stays at the profile's 1400 in every case.
    const struct {
        const char *speed;
        const char *duplex;
        int iSpeed;
        int iDuplex;
    } cases[] = {
        {"10", "half", 10, 0},
        {"100", "full", 100, 1},
        {"1000", "full", 1000, 1},
        {"2500", "full", -1, 1},
        {"1000", "unknown", 1000, -1},
    };
    for (const auto &c : cases) {
        net.sysNet("eth0", "speed", c.speed);
        net.sysNet("eth0", "duplex", c.duplex);
        ZOLTETHINFO info{};
        ASSERT_EQ(ZOLTNetGetEthInfo(&info, "eth0"), 0);
        EXPECT_EQ(info.iSpeed, c.iSpeed) << c.speed;
        EXPECT_EQ(info.iDuplex, c.iDuplex) << c.duplex;
        EXPECT_EQ(info.iMTU, 1400);
    }

    // 1400 comes from NET_ETH0_MTU in the profile; eth7, which is not set up, gives 0 rather than
    // -1.
    EXPECT_EQ(ZOLTNetGetMTUSetting("eth0"), 1400);
    EXPECT_EQ(ZOLTNetGetMTUSetting("eth7"), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetGetMTUSetting(nullptr), -1); }), SLIB_E_PARAM);
    LogCapture log;
    // A 17-character name fails with -1 and a log line, unlike the unknown short name above.
    EXPECT_EQ(ZOLTNetGetMTUSetting("a-name-of-17-char"), -1);
    EXPECT_TRUE(log.contains("interface name is too long"));

    ZOLTETHINFO info{};
    EXPECT_EQ(ZOLTNetGetEthInfo(&info, "eth7"), -1);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetGetEthInfo(&info, "a-name-of-17-char"), -1); }), SLIB_E_PARAM);
}

TEST_F(NetInterfaceTest, SetsMtuOnlyOnGigabitLinksAndAlwaysStoresIt)
{
    ASSERT_TRUE(net.setUp("NET_PORTS=\"eth0 eth1\"\n"));
    // An old eth1 line, which the gigabit change below must replace rather than add to.
    writeFile(SLIB_ZOLTINFO_CONF, "eth1_mtu=\"1500\"\n");
    net.sysNet("eth0", "speed", "100");
    net.sysNet("eth1", "speed", "1000");

    // 100 Mbit/s: stored, interface untouched.
    EXPECT_EQ(ZOLTNetSetMTUValue("9000", "eth0"), 0);
    // eth0 still reports 1500, so the stored 9000 never reached the port.
    EXPECT_EQ(ZOLTNetGetMTUSetting("eth0"), 1500);
    EXPECT_NE(zoltinfo().find("eth0_mtu=\"9000\"\n"), std::string::npos);

    // Gigabit: applied and stored.
    EXPECT_EQ(ZOLTNetSetMTUValue("9000", "eth1"), 0);
    EXPECT_EQ(ZOLTNetGetMTUSetting("eth1"), 9000);
    EXPECT_NE(zoltinfo().find("eth1_mtu=\"9000\"\n"), std::string::npos);
    // The earlier eth1 value is gone, so storing replaces the port's line.
    EXPECT_EQ(zoltinfo().find("eth1_mtu=\"1500\""), std::string::npos);

    // Gigabit, but the kernel refuses the value: still stored, and the failure reported.
    LogCapture log;
    // The kernel refuses 100000, giving -1 and a log line, yet the value is stored and the port
    // keeps 9000.
    EXPECT_EQ(ZOLTNetSetMTUValue("100000", "eth1"), -1);
    EXPECT_TRUE(log.contains("Failed to ifconfig MTU Value"));
    EXPECT_EQ(ZOLTNetGetMTUSetting("eth1"), 9000);
    EXPECT_NE(zoltinfo().find("eth1_mtu=\"100000\"\n"), std::string::npos);
    // Each change of a gigabit port waits five seconds for it to settle; the others do not.
    EXPECT_EQ(pauses.pauses(), (std::vector<unsigned>{5, 5}));
}

TEST_F(NetInterfaceTest, StoresTheMtuOfAPortWhoseLinkCannotBeReadAndFails)
{
    LogCapture log;
    // eth5 is not set up, so its link cannot be read; the call returns -1 and logs, but the value
    // is still stored.
    EXPECT_EQ(ZOLTNetSetMTUValue("1500", "eth5"), -1);
    EXPECT_TRUE(log.contains("Can not get EthInfo"));
    EXPECT_NE(zoltinfo().find("eth5_mtu=\"1500\"\n"), std::string::npos);

    // Names longer than seven characters keep their whole key.
    EXPECT_EQ(ZOLTNetConfSetMTUValue("1500", "bond0.100"), 0);
    EXPECT_NE(zoltinfo().find("bond0.100_mtu=\"1500\"\n"), std::string::npos);

    // A null value or a null name is refused with SLIB_E_PARAM by each of the three setters.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetSetMTUValue(nullptr, "eth0"), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetConfSetMTUValue("1500", nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetSetMTUEth("1500", nullptr), -1); }), SLIB_E_PARAM);
}

TEST_F(NetInterfaceTest, StoringWaitsForTheSettingsLockAndGivesUp)
{
    // Known text, compared whole at the end to show that the failed call wrote nothing.
    writeFile(SLIB_ZOLTINFO_CONF, "eth0_mtu=\"1500\"\n");
    int ready[2];
    // The child writes one byte once it holds the lock, and the parent's read waits for that byte,
    // so the call below always meets a held lock.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = startChild([&] {
        // A failure ends the child with 1 before it writes the byte.
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 1) != 0) return 1;
        char c = 1;
        if (write(ready[1], &c, 1) != 1) return 1;
        pause();
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    LogCapture log;
    // With the lock held by the child, the store fails with -1 and logs the lock failure.
    EXPECT_EQ(ZOLTNetConfSetMTUValue("9000", "eth0"), -1);
    EXPECT_TRUE(log.contains("Failed to lock zoltinfo"));
    kill(holder, SIGTERM);
    waitChild(holder);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(zoltinfo(), "eth0_mtu=\"1500\"\n");
}

// The ports the appliance's profile asks for, as the launcher set them up, with the link
// speed of a port's fixture. Run by CTest in the standard appliance (no port) and by the
// net_ports system test in appliances with ports.
TEST(NetOfTheAppliance, PortsFollowTheProfile)
{
    // Port names from the profile's NET_PORTS, split on whitespace and sorted, since the list
    // comes back in name order.
    std::vector<std::string> ports;
    std::istringstream names(profileText("NET_PORTS"));
    for (std::string name; names >> name;) ports.push_back(name);
    std::sort(ports.begin(), ports.end());

    std::vector<ZOLTNETIF> list(8);
    const int count = ZOLTNetGetInterfaceInfo(list.data(), 8, ZOLT_NET_IF_ALL);
    ASSERT_GE(count, 0);
    EXPECT_EQ(namesOf(list, count), ports);
    for (const std::string &port : ports) {
        std::string key = "NET_" + port + "_MTU";
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        const std::string mtu = profileText(key);
        ZOLTETHINFO info{};
        ASSERT_EQ(ZOLTNetGetEthInfo(&info, port.c_str()), 0) << port;
        // A port without an MTU in the profile is expected at 1500.
        EXPECT_EQ(info.iMTU, mtu.empty() ? 1500 : std::stoi(mtu)) << port;
        const std::string speedFile = "/sys/class/net/" + port + "/speed";
        // With a speed file the expected speed is the file's number; without one it is -1.
        EXPECT_EQ(info.iSpeed, fileExists(speedFile) ? std::stoi(readFile(speedFile)) : -1) << port;
    }
    EXPECT_TRUE(fileExists("/etc/rc.network"));
}

}  // namespace
