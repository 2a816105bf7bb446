// RAID status from the md driver's member directories, the status decision, and the
// junior-model test. Kernel files this machine cannot produce are fixtures on scratch
// mounts of this test's appliance.
#include <string.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/mtd.h>
#include <zolt/raid.h>

#include "test_support.h"

using namespace zolt::test;
namespace fs = std::filesystem;

namespace {

// A scratch file system over dir for as long as the object lives.
class ScratchMount {
public:
    // Mounts tmpfs over dir, so fixture files written beneath it hide the real directory only
    // while the object lives. Errors from creating the directory are ignored, for example when it
    // already exists; only the mount result is kept, and ok() reports it.
    explicit ScratchMount(const std::string &dir) : dir_(dir)
    {
        std::error_code ignored;
        fs::create_directories(dir, ignored);
        mounted_ = mount("scratch", dir.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }
    ~ScratchMount()
    {
        // MNT_DETACH unmounts lazily, so the scratch mount is taken away even while a file under
        // it is still open. Nothing is unmounted when the mount had failed.
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    // Copying is deleted so that exactly one object owns the mount and undoes it once.
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;
    bool ok() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_;
};

// One md member fixture: name becomes the dev-<name> directory, and state and slot, when not null,
// are written as the contents of those files.
struct Member {
    const char *name;
    const char *state; // null: no state file
    const char *slot;  // null: no slot file
};

class RaidTest : public ::testing::Test {
protected:
    // Every test here writes member directories under /sys/block, so the test stops unless that
    // path is a scratch mount.
    void SetUp() override { ASSERT_TRUE(sysBlock.ok()); }

    // Member directories /sys/block/md<n>/md/dev-<name>.
    void members(int md, const std::vector<Member> &list)
    {
        const std::string dir = "/sys/block/md" + std::to_string(md) + "/md";
        fs::create_directories(dir);
        for (const Member &m : list) {
            const std::string member = dir + "/dev-" + m.name;
            fs::create_directories(member);
            if (m.state) writeFile(member + "/state", m.state);
            if (m.slot) writeFile(member + "/slot", m.slot);
        }
    }

    // As a member, the mount exists before each test body runs and is undone when the fixture
    // object is destroyed after it.
    ScratchMount sysBlock{"/sys/block"};
};

// Flattens a disk list into (path, status) pairs in list order, so a whole list is compared in one
// EXPECT_EQ. A null list gives an empty vector.
std::vector<std::pair<std::string, int>> listed(const SLIB_RAID_DISK *list)
{
    std::vector<std::pair<std::string, int>> out;
    for (; list; list = list->pNext) out.emplace_back(list->szPath, list->iStatus);
    return out;
}

TEST_F(RaidTest, ListsMembersWithTheirStatusInReverseNameOrder)
{
    // Members sda3 to sdg3 each carry a state text that is expected to map to one disk status.
    // sdd3 and sde3 are both spare and differ only in their slot, "none" against a number.
    members(3, {
                   {"sda3", "in_sync\n", nullptr},
                   {"sdb3", "faulty,in_sync\n", nullptr},
                   {"sdc3", "blocked,error\n", nullptr},
                   {"sdd3", "spare\n", "none\n"},
                   {"sde3", "spare\n", "2\n"},
                   {"sdf3", "write_mostly\n", nullptr},
                   {"sdg3", "in_sync,spare\n", nullptr},
               });
    SLIB_RAID_DISK *list = nullptr;
    ASSERT_EQ(SLIBRaidDiskListGet("/dev/md3", &list), 0);
    // The expected order runs from sdg3 back to sda3. Mixed states resolve as follows:
    // faulty,in_sync gives faulty, blocked,error gives error, write_mostly counts as in sync, and
    // in_sync,spare counts as in sync.
    EXPECT_EQ(listed(list), (std::vector<std::pair<std::string, int>>{
                                {"/dev/sdg3", SLIB_RAID_DISK_IN_SYNC},
                                {"/dev/sdf3", SLIB_RAID_DISK_IN_SYNC},
                                {"/dev/sde3", SLIB_RAID_DISK_SPARE},
                                {"/dev/sdd3", SLIB_RAID_DISK_SPARE_UNASSIGNED},
                                {"/dev/sdc3", SLIB_RAID_DISK_ERROR},
                                {"/dev/sdb3", SLIB_RAID_DISK_FAULTY},
                                {"/dev/sda3", SLIB_RAID_DISK_IN_SYNC},
                            }));
    SLIBRaidDiskListFree(list);

    // No member directory at all: an empty list.
    list = reinterpret_cast<SLIB_RAID_DISK *>(this);
    // list was seeded with a non-null value above, so this check proves that the call itself
    // clears it when md4 has no md directory.
    ASSERT_EQ(SLIBRaidDiskListGet("/dev/md4", &list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(RaidTest, UnreadableMemberFailsTheWholeList)
{
    // Each case puts one unreadable member between two healthy ones. The whole call must return
    // -1, leave the list null and log the failure.
    const struct {
        Member member;
        int code;
    } cases[] = {
        {{"sdb1", nullptr, nullptr}, SLIB_E_OPEN},   // no state file
        {{"sdb1", "", nullptr}, SLIB_E_READ},        // empty state file
        {{"sdb1", "spare\n", nullptr}, SLIB_E_OPEN}, // spare without a slot file
    };
    // Each case uses a fresh array number (md10, md11, md12), so the member directories of one
    // case cannot affect the next.
    int md = 10;
    for (const auto &c : cases) {
        members(md, {{"sda1", "in_sync\n", nullptr}, c.member, {"sdc1", "in_sync\n", nullptr}});
        SLIB_RAID_DISK *list = nullptr;
        LogCapture log;
        const std::string path = "/dev/md" + std::to_string(md++);
        // The expected code separates a missing state file (SLIB_E_OPEN) from an empty one
        // (SLIB_E_READ). A spare member also needs its slot file.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidDiskListGet(path.c_str(), &list), -1); }), c.code);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(log.contains("Failed to create disk info from /sys/block/"));
    }
}

TEST_F(RaidTest, RefusesPathsThatAreNoArray)
{
    SLIB_RAID_DISK *list = nullptr;
    SLIB_RAID_INFO *info = nullptr;
    // Both entry points refuse these with SLIB_E_RAIDPATH: a non-md device, md with no number, a
    // partition of md0, a non-numeric suffix, a path without /dev/, and an eleven-digit array
    // number.
    for (const char *path : {"/dev/sda1", "/dev/md", "/dev/md0p1", "/dev/mdx", "md0", "/dev/md99999999999"}) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidDiskListGet(path, &list), -1); }), SLIB_E_RAIDPATH) << path;
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidInfoGet(path, &info), -1); }), SLIB_E_RAIDPATH) << path;
    }
    // A null path and a null output pointer are parameter errors, told apart from a badly shaped
    // path.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidInfoGet(nullptr, &info), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidDiskListGet("/dev/md0", nullptr), -1); }), SLIB_E_PARAM);
    // An md path whose device is missing.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidInfoGet("/dev/md9", &info), -1); }), SLIB_E_OPEN);
    // No failed SLIBRaidInfoGet above has set the output pointer.
    EXPECT_EQ(info, nullptr);
}

TEST(RaidStatus, DecidesFromLevelMembersAndTheirStates)
{
    // The one-letter aliases keep the case table readable: S is in sync, F faulty, E error and P
    // spare.
    constexpr int S = SLIB_RAID_DISK_IN_SYNC, F = SLIB_RAID_DISK_FAULTY, E = SLIB_RAID_DISK_ERROR,
                  P = SLIB_RAID_DISK_SPARE;
    // raidDisks is the configured size, while states lists only the members present. For example,
    // level 1 of 3 with a single in-sync member is degraded, but level 5 of 4 with two members is
    // crashed, so absent members count against raid_disks.
    const struct {
        int level;
        int raidDisks;
        std::vector<int> states;
        int status;
    } cases[] = {
        {1, 2, {S, S}, SLIB_RAID_STATUS_NORMAL},
        {1, 2, {S, F}, SLIB_RAID_STATUS_DEGRADED},
        {1, 2, {F, F}, SLIB_RAID_STATUS_CRASHED},
        {1, 3, {S}, SLIB_RAID_STATUS_DEGRADED},
        {5, 3, {S, S, E}, SLIB_RAID_STATUS_CRASHED},
        {5, 3, {S, S, P}, SLIB_RAID_STATUS_DEGRADED},
        {5, 4, {S, S}, SLIB_RAID_STATUS_CRASHED},
        {6, 4, {S, S, F, F}, SLIB_RAID_STATUS_DEGRADED},
        {6, 4, {S, F, F, F}, SLIB_RAID_STATUS_CRASHED},
        {0, 2, {S, F}, SLIB_RAID_STATUS_CRASHED},
        {-1, 2, {S, S, S}, SLIB_RAID_STATUS_NORMAL},
        {1, 2, {}, SLIB_RAID_STATUS_CRASHED},
    };
    for (const auto &c : cases) {
        // The vector elements are chained through pNext into the list the function walks. The
        // vector must outlive the call because the list points into it.
        std::vector<SLIB_RAID_DISK> disks(c.states.size());
        for (size_t i = 0; i < disks.size(); ++i) {
            disks[i].iStatus = c.states[i];
            disks[i].pNext = i + 1 < disks.size() ? &disks[i + 1] : nullptr;
        }
        mdu_array_info_t md{};
        md.level = c.level;
        md.raid_disks = c.raidDisks;
        int status = 0;
        // An empty case passes a null list, not data() of an empty vector, and the table expects
        // it to be crashed.
        ASSERT_EQ(SLIBRaidDecideStatus(&md, disks.empty() ? nullptr : disks.data(), &status), 0);
        EXPECT_EQ(status, c.status) << "level " << c.level << " of " << c.raidDisks << " with "
                                    << c.states.size() << " members";
    }
    mdu_array_info_t md{};
    int status;
    // A null array info or a null output gives SLIB_E_PARAM, whereas a null member list alone is
    // accepted (see the empty case).
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidDecideStatus(nullptr, nullptr, &status), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidDecideStatus(&md, nullptr, nullptr), -1); }), SLIB_E_PARAM);
}

TEST(JuniorModel, FromModelIdentifierOrHardwareVersion)
{
    // The kernel file, and the appliance's fixture of it in case reads of /proc are served
    // from there.
    ScratchMount kernel("/proc/sys/kernel");
    // The fixture path is also covered, so the hardware version file can be written at both places
    // the library might read it.
    ScratchMount fixture("/run/appliance/fixtures/proc/sys/kernel");
    // Only the real kernel mount is asserted.
    ASSERT_TRUE(kernel.ok());
    // The appliance's factory settings, put back for the tests that follow in this process.
    const std::string factory = fileExists(SLIB_ZOLTINFO_DEFAULTS_CONF) ? readFile(SLIB_ZOLTINFO_DEFAULTS_CONF) : "";
    // The version file is removed from and written to both paths, so each case sees the same text
    // whichever one is read.
    const std::vector<std::string> hwVersions = {"/proc/sys/kernel/zolt_hw_version",
                                                 "/run/appliance/fixtures/proc/sys/kernel/zolt_hw_version"};
    // The cases expect: an identifier ending in _junior or starting with sdkdebug is junior
    // whatever the hardware says. Otherwise a version ending in lowercase -j is junior, while
    // uppercase -J or a bare j is not. A three-character identifier or a missing key never reaches
    // the hardware check.
    const struct {
        const char *unique; // null: no key
        const char *hw;     // null: no file
        int junior;
    } cases[] = {
        {"zoltrana_powerpc_junior", "DS-101\n", 1},
        {"_junior", nullptr, 1},
        {"sdkdebug", nullptr, 1},
        {"sdkdebug_x86", "DS-101\n", 1},
        {"zoltrana_powerpc", "DS-101-j\n", 1},
        {"zoltrana_powerpc", "DS-101-j", 1}, // no newline: the version text is kept whole
        {"zoltrana_powerpc", "DS-101-J\n", 0},
        {"zoltrana_powerpc", "DS-101\n", 0},
        {"zoltrana_powerpc", "j\n", 0},
        {"zoltrana_powerpc", nullptr, 0},
        {"abc", "DS-101-j\n", 0}, // too short an identifier: the hardware is not asked
        {nullptr, "DS-101-j\n", 0},
    };
    for (const auto &c : cases) {
        // The defaults file is rewritten for each case, with the quoted unique key or with an
        // unrelated key, so the file always exists.
        writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, c.unique ? std::string("unique=\"") + c.unique + "\"\n" : "x=1\n");
        for (const std::string &hwVersion : hwVersions) {
            // Removing first keeps a case that has no version file from seeing the file left by
            // the previous case.
            fs::remove(hwVersion);
            if (c.hw) writeFile(hwVersion, c.hw);
        }
        EXPECT_EQ(SLIBIsJuniorModel(), c.junior) << (c.unique ? c.unique : "(none)") << " " << (c.hw ? c.hw : "(none)");
    }
    // With no defaults file at all, the model is not junior.
    fs::remove(SLIB_ZOLTINFO_DEFAULTS_CONF);
    EXPECT_EQ(SLIBIsJuniorModel(), 0);
    // The saved factory settings are written back so later tests in this process see the
    // appliance's own values. An absent original stays absent.
    if (!factory.empty()) writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, factory);
}

}  // namespace
