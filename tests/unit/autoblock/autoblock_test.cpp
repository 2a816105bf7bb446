// Auto-block: the address rules, the block list (creation, re-blocking, expiry, blocks of
// several processes at once, the 64 KiB windows, odd sizes, its temporary file), the
// settings with the FTP daemon's reload (a stand-in that records the signals it gets), and
// the deny lines of hosts.deny.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/autoblock.h>
#include <zolt/error.h>

#include "common/unique_fd.h"
#include "service_support.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// Returns the address in network byte order, as inet_aton stores it. On bad text, a is left
// zero-initialised, so 0 is returned and a failure is recorded.
uint32_t addrOf(const char *text)
{
    struct in_addr a {};
    EXPECT_NE(inet_aton(text, &a), 0) << text;
    return a.s_addr;
}

// The list file is nothing but records laid end to end, so the test builds file contents from the
// raw record memory.
std::string listBytes(const std::vector<AUTOBLOCKRECORD> &records)
{
    return std::string(reinterpret_cast<const char *>(records.data()), records.size() * sizeof(AUTOBLOCKRECORD));
}

// The integer division drops a trailing partial record. For example, an 11-byte file gives one
// record.
std::vector<AUTOBLOCKRECORD> readList()
{
    const std::string bytes = readFile(ZOLT_AUTOBLOCK_LIST);
    std::vector<AUTOBLOCKRECORD> records(bytes.size() / sizeof(AUTOBLOCKRECORD));
    memcpy(records.data(), bytes.data(), records.size() * sizeof(AUTOBLOCKRECORD));
    return records;
}

// Replaces the whole settings file, so any key not in text is absent afterwards.
void settings(const std::string &text) { writeFile("/etc/zoltinfo.conf", text); }

// lstat reports a symbolic link itself rather than its target, and the mask keeps the permission
// and special bits.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST(AutoBlockAddress, UsableUnicastAddresses)
{
    struct Case {
        const char *text;
        int usable;
    } cases[] = {
        {"1.2.3.4", 1},       {"223.255.255.254", 1}, {"010.1.1.1", 1},  // octal: 8.1.1.1
        {"0x0a.1.1.1", 1},    {"127.0.0.1", 0},       {"0.0.0.0", 0},    {"224.0.0.1", 0},
        {"10.1.1.255", 0},    {"1.256.1.1", 0},       {"1.2.3", 0},      {"1.2.3.4.5", 0},
        {"1.-1.2.3", 0},      {" 1.2.3.4", 0},        {"1.2.3.4 ", 0},   {"1..2.3", 0},
        {"", 0},              {"08.1.1.1", 0},        {"1.2.3.4x", 0},   {"99999999999999999999.1.1.1", 0},
    };
    for (const Case &c : cases) {
        // The error is cleared before each case so that a code left over from an earlier case
        // cannot make an accepted address look refused.
        SLIBErrorSet(0);
        EXPECT_EQ(ZOLTNetIsIPAddr(c.text), c.usable) << c.text;
        EXPECT_EQ(SLIBErrorGet(), c.usable ? 0 : SLIB_E_IPADDR) << c.text;
    }
}

TEST(AutoBlockAddress, SeparatesUpToFourNumbers)
{
    struct Case {
        const char *text;
        int count;
        std::vector<int> parts;
    } cases[] = {
        {"1.2.3.4", 4, {1, 2, 3, 4}}, {"0x10.010.9.0", 4, {16, 8, 9, 0}}, {"1.2", 2, {1, 2}},
        {"1.2.3.4x", 3, {1, 2, 3}},   {"a.b.c.d", 0, {}},                  {"7", 1, {7}},
    };
    for (const Case &c : cases) {
        // The parts are preset to -1 so that any part the call writes is visible. Only the first
        // count parts are compared.
        int parts[4] = {-1, -1, -1, -1};
        EXPECT_EQ(ZOLTNetSepIP(c.text, parts), c.count) << c.text;
        for (size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(parts[i], c.parts[i]) << c.text << " part " << i;
    }
}

class AutoBlockList : public ::testing::Test {
protected:
    // Empty settings mean no expiry key, so only records dropped for other reasons disappear.
    void SetUp() override { settings(""); }
    void putList(const std::vector<AUTOBLOCKRECORD> &records) { writeFile(ZOLT_AUTOBLOCK_LIST, listBytes(records)); }
};

TEST_F(AutoBlockList, FirstBlockMakesOneRecordOfMode0644)
{
    // umask 0 makes the 0644 checked below come from the library rather than from the process
    // mask. The mask is restored straight after the call.
    const mode_t old = umask(0);
    const time_t before = time(nullptr);
    ASSERT_EQ(ZOLTAutoBlockIPAdd("192.168.1.20"), 0);
    umask(old);
    const std::vector<AUTOBLOCKRECORD> records = readList();
    // One 8-byte record, stamped between the two time readings below.
    ASSERT_EQ(readFile(ZOLT_AUTOBLOCK_LIST).size(), 8u);
    EXPECT_GE(records[0].iTime, static_cast<uint32_t>(before));
    EXPECT_LE(records[0].iTime, static_cast<uint32_t>(time(nullptr)));
    EXPECT_EQ(records[0].iAddr, addrOf("192.168.1.20"));
    EXPECT_EQ(modeOf(ZOLT_AUTOBLOCK_LIST), 0644u);
    // The temporary file used to build the list must be gone once the block succeeds.
    EXPECT_FALSE(fileExists(ZOLT_AUTOBLOCK_LIST_TMP));
    // The block is in the system event log with the address.
    const std::string events = readFile("/var/log/zoltsys.log");
    EXPECT_NE(events.find("192.168.1.20"), std::string::npos);
    // The length 4 is needed because the sequence contains a zero byte, where a C-string
    // constructor would stop.
    EXPECT_NE(events.find(std::string("\x12\xA0\x00\x03", 4)), std::string::npos);
}

TEST_F(AutoBlockList, ReblockKeepsOneRecordWithTheNewTimeAndDropsExpiredOnes)
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    const uint32_t twoDaysAgo = now - 2 * 86400;
    struct Case {
        const char *conf;
        bool oldStays;
    } cases[] = {{"autoblock_expriedday=\"1\"\n", false}, {"autoblock_expriedday=\"0\"\n", true}};
    for (const Case &c : cases) {
        settings(c.conf);
        // Besides the expiry case, the list holds a time-0 record and an address-0 record, which
        // vanish in both cases. It also holds the address being re-blocked, whose old record must
        // not survive.
        putList({{twoDaysAgo, addrOf("10.0.0.9")}, {now - 60, addrOf("10.0.0.1")}, {0, addrOf("10.0.0.7")},
                 {now - 30, addrOf("10.0.0.2")}, {now - 10, 0}});
        ASSERT_EQ(ZOLTAutoBlockIPAdd("10.0.0.1"), 0);
        std::vector<AUTOBLOCKRECORD> records = readList();
        std::vector<uint32_t> addrs;
        for (const AUTOBLOCKRECORD &r : records) addrs.push_back(r.iAddr);
        std::vector<uint32_t> expected = {addrOf("10.0.0.2"), addrOf("10.0.0.1")};
        if (c.oldStays) expected.insert(expected.begin(), addrOf("10.0.0.9"));
        EXPECT_EQ(addrs, expected) << c.conf;
        EXPECT_GE(records.back().iTime, now) << c.conf;
    }
}

// A list of several 64 KiB windows: every window keeps its live records of other
// addresses in order, whatever falls at the windows' edges.
TEST_F(AutoBlockList, LongListKeepsEveryLiveRecordOfOtherAddressesInOrder)
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    settings("autoblock_expriedday=\"1\"\n");
    std::vector<AUTOBLOCKRECORD> list, expected;
    // 20,000 × 8 = 160,000 bytes, which is two 65,536-byte windows plus 28,928 bytes, so dropped
    // records fall on and between window edges.
    for (uint32_t i = 0; i < 20000; ++i) {  // 160,000 bytes: two windows and a part
        AUTOBLOCKRECORD r{now - 60, htonl(0x0b000000u + i)};
        if (i % 7 == 3) r.iAddr = addrOf("10.0.0.1");
        if (i % 5 == 1) r.iTime = now - 2 * 86400;
        if (i % 11 == 4) r.iAddr = 0;
        list.push_back(r);
        // Kept are the records that are not the re-blocked address, not address 0 and not expired.
        // For example, i=0 is kept, i=1 is expired, i=3 is the re-blocked address and i=4 is zero.
        if (r.iAddr != addrOf("10.0.0.1") && r.iAddr != 0 && r.iTime == now - 60) expected.push_back(r);
    }
    putList(list);
    ASSERT_EQ(ZOLTAutoBlockIPAdd("10.0.0.1"), 0);
    std::vector<AUTOBLOCKRECORD> records = readList();
    // Every expected record in order, plus the new block as the last record.
    ASSERT_EQ(records.size(), expected.size() + 1);
    EXPECT_EQ(records.back().iAddr, addrOf("10.0.0.1"));
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(records[i].iAddr, expected[i].iAddr) << i;
        ASSERT_EQ(records[i].iTime, expected[i].iTime) << i;
    }
}

TEST_F(AutoBlockList, OddSizesAndRefusedInputLeaveTheListWhole)
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    // One whole 8-byte record followed by 3 stray bytes, 11 bytes in all.
    std::string bytes = listBytes({{now, addrOf("10.0.0.3")}}) + "\x01\x02\x03";  // 11 bytes
    writeFile(ZOLT_AUTOBLOCK_LIST, bytes);
    for (const char *bad : {"not an address", "1.2.3.4.5", ""}) {
        SLIBErrorSet(0);
        EXPECT_EQ(ZOLTAutoBlockIPAdd(bad), -1) << bad;
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_IPADDR) << bad;
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTAutoBlockIPAdd(nullptr), -1); }), SLIB_E_PARAM);
    // Refused input, whether bad text or null, leaves the file byte for byte as written, stray
    // bytes included.
    EXPECT_EQ(readFile(ZOLT_AUTOBLOCK_LIST), bytes);
    // The partial record at the end is left behind; the whole one is kept.
    ASSERT_EQ(ZOLTAutoBlockIPAdd("10.0.0.4"), 0);
    const std::vector<AUTOBLOCKRECORD> records = readList();
    // 16 bytes means two whole records: the 3 stray bytes are gone.
    ASSERT_EQ(readFile(ZOLT_AUTOBLOCK_LIST).size(), 16u);
    EXPECT_EQ(records[0].iAddr, addrOf("10.0.0.3"));
    EXPECT_EQ(records[1].iAddr, addrOf("10.0.0.4"));
}

TEST_F(AutoBlockList, StaleTemporaryFileIsNeverTrustedAndALinkIsRefused)
{
    writeFile(ZOLT_AUTOBLOCK_LIST_TMP, std::string(800, 'x'), 0666);
    // chmod sets 0666 whatever the umask did to the file's creation mode.
    chmod(ZOLT_AUTOBLOCK_LIST_TMP, 0666);
    ASSERT_EQ(ZOLTAutoBlockIPAdd("10.0.0.5"), 0);
    // 8 bytes, so none of the 800 bytes left in the temporary file end up in the list, and the
    // list keeps 0644 rather than the stale file's mode.
    EXPECT_EQ(readFile(ZOLT_AUTOBLOCK_LIST).size(), 8u);
    EXPECT_EQ(modeOf(ZOLT_AUTOBLOCK_LIST), 0644u);

    const std::string before = readFile(ZOLT_AUTOBLOCK_LIST);
    const std::string victim = makeTempDir() + "/victim";
    writeFile(victim, "keep");
    // The temporary path now is a link to another file. The block must fail with SLIB_E_OPEN and
    // write through neither path.
    ASSERT_EQ(symlink(victim.c_str(), ZOLT_AUTOBLOCK_LIST_TMP), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTAutoBlockIPAdd("10.0.0.6"), -1); }), SLIB_E_OPEN);
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(readFile(ZOLT_AUTOBLOCK_LIST), before);
    // The link is removed so that it cannot affect later tests.
    unlink(ZOLT_AUTOBLOCK_LIST_TMP);
}

TEST_F(AutoBlockList, BlocksOfSeveralProcessesAtOnceAreAllKept)
{
    // A list of other addresses, so that each block takes a while and the processes overlap.
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    std::vector<AUTOBLOCKRECORD> others;
    for (uint32_t i = 1; i <= 2000; ++i) others.push_back({now - 60, htonl(0x0a140000u + i)});  // 10.20.x.y
    putList(others);
    constexpr int kProcesses = 4, kBlocksEach = 10;
    // A start gate: each child waits for end-of-file on the read end. That comes only after every
    // write end is closed, including the parent's at 473 once all children exist. A byte or an
    // error instead returns 2.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(startChild([&, p] {
            close(start[1]);
            char go;
            if (read(start[0], &go, 1) != 0) return 2;  // all start when the pipe closes
            for (int b = 1; b <= kBlocksEach; ++b) {
                // Each process blocks its own ten addresses 10.30.p.1 to 10.30.p.10, so no two
                // processes ever block the same address.
                const std::string ip = "10.30." + std::to_string(p) + "." + std::to_string(b);
                if (ZOLTAutoBlockIPAdd(ip.c_str()) != 0) return 1;
            }
            return 0;
        }));
    }
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);

    std::vector<uint32_t> expected, listed;
    for (const AUTOBLOCKRECORD &r : others) expected.push_back(r.iAddr);
    for (int p = 0; p < kProcesses; ++p)
        for (int b = 1; b <= kBlocksEach; ++b)
            expected.push_back(addrOf(("10.30." + std::to_string(p) + "." + std::to_string(b)).c_str()));
    for (const AUTOBLOCKRECORD &r : readList()) listed.push_back(r.iAddr);
    // The size must be a whole number of 8-byte records: no interleaved partial write.
    EXPECT_EQ(readFile(ZOLT_AUTOBLOCK_LIST).size() % sizeof(AUTOBLOCKRECORD), 0u);
    // Both lists are sorted because the order in which the processes finished is arbitrary. Only
    // the content is compared.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);  // none lost, none twice, nothing else
    EXPECT_FALSE(fileExists(ZOLT_AUTOBLOCK_LIST_TMP));
}

namespace {

int countVisits(int, AUTOBLOCKRECORD *, void *arg)
{
    // Counts each record handed to the callback through the int that arg points to.
    ++*static_cast<int *>(arg);
    return 0;
}

AUTOBLOCKMMAP descFor(int type, int size)
{
    // Value-initialisation leaves iStartOffset and iExpireSecs at 0: scan from the start with no
    // expiry. Tests change them afterwards.
    AUTOBLOCKMMAP desc{};
    desc.iProt = PROT_READ;
    desc.iFlags = MAP_SHARED;
    desc.iType = type;
    // A non-blocking exclusive flock: the scan must retry rather than sleep inside flock.
    desc.iLockOp = LOCK_EX | LOCK_NB;
    desc.iOpenFlags = O_RDONLY;
    desc.iFileSize = size;
    desc.tNow = time(nullptr);
    desc.szPath = ZOLT_AUTOBLOCK_LIST;
    desc.pfnCallback = countVisits;
    return desc;
}

}  // namespace

TEST_F(AutoBlockList, ScanWalksWindowsOf64KiBAndTheRemainder)
{
    // 8193 records: one full window and one of 8 bytes; the address of the last is unique.
    std::vector<AUTOBLOCKRECORD> records(8193, AUTOBLOCKRECORD{1000, addrOf("10.1.0.1")});
    records.back().iAddr = addrOf("10.1.0.2");
    putList(records);
    // 8193 × 8 = 65,544, which is one full 65,536-byte window plus an 8-byte one.
    const int size = static_cast<int>(records.size() * 8);
    ASSERT_EQ(size, 65544);

    int visits = 0;
    AUTOBLOCKMMAP desc = descFor(AUTOBLOCK_TYPE_CALLBACK, size);
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &visits), 0);
    EXPECT_EQ(visits, 8193);
    visits = 0;
    // From offset 65,536 only the last record remains, so there is exactly one visit.
    desc.iStartOffset = 65536;  // only the last record ends past it
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &visits), 0);
    EXPECT_EQ(visits, 1);
    visits = 0;
    desc.iStartOffset = 0;
    // A size beyond the file is cut to what the file holds: still 8193 visits.
    desc.iFileSize = 1 << 20;  // more than the file holds: only what it holds is read
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &visits), 0);
    EXPECT_EQ(visits, 8193);

    uint32_t last = addrOf("10.1.0.2"), absent = addrOf("10.1.0.3");
    desc = descFor(AUTOBLOCK_TYPE_FIND, size);
    // FIND returns 1 when a record with the address is present and 0 when none is.
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &last), 1);
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &absent), 0);
    // Every record's time is 1000, far older than now minus 60 seconds, so even the present
    // address counts as not found.
    desc.iExpireSecs = 60;  // every record dates from 1970: all expired
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &last), 0);
}

TEST_F(AutoBlockList, ScanCopiesClearsAndRefusesBadDescriptors)
{
    putList({{1000, addrOf("10.2.0.1")}, {1000, addrOf("10.2.0.2")}, {1000, addrOf("10.2.0.3")}});
    const std::string out = makeTempDir() + "/out";
    {
        // The descriptor closes at the end of the block, before the output is read back.
        zolt::UniqueFd fd(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        // A zero-terminated list of addresses to leave out. COPY_BUT_SET writes every other record
        // to the descriptor, which here leaves only 10.2.0.2.
        uint32_t drop[] = {addrOf("10.2.0.1"), addrOf("10.2.0.3"), 0};
        AUTOBLOCKMMAP desc = descFor(AUTOBLOCK_TYPE_COPY_BUT_SET, 24);
        EXPECT_EQ(AutoBlockIMmapProcess(&desc, fd.get(), drop), 0);
    }
    EXPECT_EQ(readFile(out), listBytes({{1000, addrOf("10.2.0.2")}}));

    uint32_t clear = addrOf("10.2.0.2");
    AUTOBLOCKMMAP desc = descFor(AUTOBLOCK_TYPE_CLEAR, 24);
    // CLEAR needs a writable mapping, so the read-only descriptor from descFor is refused.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &clear), -1); }), SLIB_E_PARAM);  // read-only
    desc.iProt = PROT_READ | PROT_WRITE;
    desc.iOpenFlags = O_RDWR;
    // With write access the matching record is zeroed in place, time and address, and the file
    // keeps its 24 bytes.
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &clear), 0);
    EXPECT_EQ(readFile(ZOLT_AUTOBLOCK_LIST),
              listBytes({{1000, addrOf("10.2.0.1")}, {0, 0}, {1000, addrOf("10.2.0.3")}}));

    uint32_t any = 1;
    struct Bad {
        int type, size, fd;
        void *arg;
    } bads[] = {{AUTOBLOCK_TYPE_FIND, 0, -1, &any},       {AUTOBLOCK_TYPE_FIND, -8, -1, &any},
                {5, 24, -1, &any},                        {AUTOBLOCK_TYPE_COPY_BUT_ONE, 24, -1, &any},
                {AUTOBLOCK_TYPE_COPY_BUT_ONE, 24, 1, nullptr}, {AUTOBLOCK_TYPE_FIND, 24, -1, nullptr}};
    for (const Bad &b : bads) {
        AUTOBLOCKMMAP d = descFor(b.type, b.size);
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(AutoBlockIMmapProcess(&d, b.fd, b.arg), -1); }), SLIB_E_PARAM) << b.type;
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(AutoBlockIMmapProcess(nullptr, -1, nullptr), -1); }), SLIB_E_PARAM);
    unlink(ZOLT_AUTOBLOCK_LIST);
    AUTOBLOCKMMAP missing = descFor(AUTOBLOCK_TYPE_FIND, 24);
    // A missing list file is reported as SLIB_E_NOFILE rather than as a bad parameter.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(AutoBlockIMmapProcess(&missing, -1, &any), -1); }), SLIB_E_NOFILE);
}

TEST_F(AutoBlockList, ScanWaitsForTheLockThenGivesUpWithoutBlocking)
{
    putList({{1000, addrOf("10.3.0.1")}});
    zolt::UniqueFd holder(open(ZOLT_AUTOBLOCK_LIST, O_RDONLY));
    // flock locks belong to the open file description. The child inherits it, so its LOCK_UN
    // releases this lock, and the lock survives the parent closing its own descriptor at 593.
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
    // Released after two seconds by a child: the scan, retrying once a second, gets it.
    const pid_t child = startChild([&] {
        sleep(2);
        return flock(holder.get(), LOCK_UN) == 0 ? 0 : 1;
    });
    holder.reset();
    uint32_t addr = addrOf("10.3.0.1");
    AUTOBLOCKMMAP desc = descFor(AUTOBLOCK_TYPE_FIND, 8);
    const time_t start = time(nullptr);
    EXPECT_EQ(AutoBlockIMmapProcess(&desc, -1, &addr), 1);
    // At least a second must have passed, which shows the scan waited for the lock instead of
    // failing at once.
    EXPECT_GE(time(nullptr) - start, 1);
    EXPECT_EQ(waitChild(child), 0);
}

class AutoBlockSettings : public ::testing::Test {};

TEST_F(AutoBlockSettings, ReadsWritesOnlyChangesAndAlwaysReloadsTheFtpDaemon)
{
    settings("autoblock_attempts=\"3\"\nautoblock_notify=\"Yes\"\nother=\"x\"\n");
    ZOLTAUTOBLOCKCONF conf{};
    ASSERT_EQ(ZOLTAutoBlockConfGet(&conf), 0);
    EXPECT_EQ(conf.iAttempts, 3);
    EXPECT_EQ(conf.iAttemptMin, 0);
    EXPECT_EQ(conf.iExpireDay, 0);
    // "Yes" counts as 0: only the exact lowercase value enables notification. Missing keys read as
    // 0.
    EXPECT_EQ(conf.iNotify, 0);  // only "yes" exactly

    DaemonStandIn ftpd("ftpd", "/var/run/ftpd.pid");
    DaemonStandIn second("ftpd", "/var/run/ftpd2.pid");
    DaemonStandIn other("crond", "/var/run/crond.pid");
    const std::string before = readFile("/etc/zoltinfo.conf");
    ASSERT_EQ(ZOLTAutoBlockConfSet(&conf), 0);  // the values stored: no key written
    EXPECT_EQ(readFile("/etc/zoltinfo.conf"), before);
    EXPECT_EQ(ftpd.received(), std::vector<int>{SIGHUP});
    EXPECT_EQ(second.received(), std::vector<int>{SIGHUP});
    EXPECT_TRUE(other.received().empty());

    // Per the expected file, the values are attempts 3, attempt minimum 10, expiry 7 days and
    // notification on.
    const ZOLTAUTOBLOCKCONF wanted{3, 10, 7, 1};
    ASSERT_EQ(ZOLTAutoBlockConfSet(&wanted), 0);
    // The existing notify line is rewritten in place as "yes", and the unrelated key stays. Keys
    // that were missing are appended after it.
    EXPECT_EQ(readFile("/etc/zoltinfo.conf"),
              "autoblock_attempts=\"3\"\nautoblock_notify=\"yes\"\nother=\"x\"\nautoblock_expriedday=\"7\"\n"
              "autoblock_attempt_min=\"10\"\n");  // new keys in the hash's order
    EXPECT_EQ(ftpd.received(), std::vector<int>{SIGHUP});
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTAutoBlockConfGet(nullptr), -1); }), SLIB_E_PARAM);
}

TEST_F(AutoBlockSettings, ReloadWithoutFtpDaemonIsLoggedAndSignalsNothingElse)
{
    DaemonStandIn other("ftpd-helper", "/var/run/helper.pid");
    LogCapture log;
    // A process named ftpd-helper is not taken for ftpd: the reload fails, the failure is logged,
    // and nothing is signalled.
    EXPECT_EQ(AutoBlockServicesHup(), -1);
    EXPECT_TRUE(log.contains("autoblock_services_hup:"));
    EXPECT_TRUE(log.contains("Failed to hup ftpd"));
    EXPECT_TRUE(other.received().empty());
}

class HostsDeny : public ::testing::Test {
protected:
    static std::vector<std::string> listed()
    {
        zolt::SzListOwner list(PslSLIBSzListAlloc(0));
        EXPECT_GE(ConnSecurityDenyIPEnum(list.addr()), 0);
        std::vector<std::string> items;
        for (int i = 0; i < list->nItem; ++i) items.push_back(SzSLIBSzListGet(list.get(), i));
        return items;
    }
};

TEST_F(HostsDeny, ListsTheUsableAddressesOfTheClientField)
{
    writeFile(ZOLT_HOSTS_DENY,
              "# ftpd: 1.1.1.1\n"
              "\n"
              "ftpd: 10.0.0.1\n"
              "ftpd:\t 010.1.1.1 \t: DENY\n"
              "ftpd: 127.0.0.1\n"
              "ftpd: 0.0.0.0\n"
              "ftpd: 224.0.0.1\n"
              "ftpd: 10.0.0.255\n"
              "ftpd: ALL\n"
              "ftpd 10.0.0.8\n"
              "ftpd:\n"
              "sshd, ftpd : 192.168.7.7 : spawn echo\r\n" +
                  std::string(3000, 'x') + ": 10.9.9.9\n" + "ftpd: 172.16.0.1");
    EXPECT_EQ(listed(), (std::vector<std::string>{"10.0.0.1", "010.1.1.1", "192.168.7.7", "10.9.9.9", "172.16.0.1"}));
    unlink(ZOLT_HOSTS_DENY);
    zolt::SzListOwner list(PslSLIBSzListAlloc(0));
    // A missing file and a null list both return -1.
    EXPECT_EQ(ConnSecurityDenyIPEnum(list.addr()), -1);
    EXPECT_EQ(ConnSecurityDenyIPEnum(nullptr), -1);
}

TEST_F(HostsDeny, DeleteKeepsEveryOtherLineByteForByte)
{
    const std::string kept = "# ftpd: 10.0.0.1\n"
                             "ALL: LOCAL\r\n"
                             "  \n"
                             "ftpd: 10.0.0.2 : spawn   x\n";
    writeFile(ZOLT_HOSTS_DENY, "ftpd: 10.0.0.1\n" + kept + "  ftpd :10.0.0.3\t\n" + "ftpd: 10.0.0.1", 0640);
    zolt::SzListOwner list = listOf({"10.0.0.1", "10.0.0.3"});
    // The result is the number of lines removed, 3. The remaining lines keep their CRLF, spacing
    // and comments exactly.
    EXPECT_EQ(ConnSecurityDenyIPDelete(list.get()), 3);
    EXPECT_EQ(readFile(ZOLT_HOSTS_DENY), kept);
    EXPECT_EQ(modeOf(ZOLT_HOSTS_DENY), 0640u);
    // No temporary "hosts.deny." file may be left in /etc after the rewrite.
    for (const std::string &name : listDir("/etc")) EXPECT_EQ(name.find("hosts.deny."), std::string::npos) << name;

    // Nothing to drop: the file is not rewritten at all.
    struct stat before {}, after {};
    ASSERT_EQ(stat(ZOLT_HOSTS_DENY, &before), 0);
    zolt::SzListOwner none = listOf({"10.9.9.9"});
    EXPECT_EQ(ConnSecurityDenyIPDelete(none.get()), 0);
    ASSERT_EQ(stat(ZOLT_HOSTS_DENY, &after), 0);
    // An unchanged inode shows that with nothing to remove the file was not replaced at all.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readFile(ZOLT_HOSTS_DENY), kept);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ConnSecurityDenyIPDelete(nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(NetBackupIModifyConf(nullptr), -1); }), SLIB_E_PARAM);
}
