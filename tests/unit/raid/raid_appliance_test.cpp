// The RAID and model facts of the appliance this test runs in, against its emulated
// /dev/md0, its member fixtures and its hardware version. Run by CTest in the standard
// appliance (two disks in sync, not junior); the raid_states system test runs it again in
// appliances with md0 degraded, crashed, not running and absent, naming the expected
// outcome in ZOLT_EXPECT_RAID ("RESULT STATUS"), and in a junior one (ZOLT_EXPECT_JUNIOR=1).
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/mtd.h>
#include <zolt/raid.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

int count(const SLIB_RAID_DISK *list)
{
    int n = 0;
    for (; list; list = list->pNext) ++n;
    return n;
}

class RaidOfTheAppliance : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *expected = getenv("ZOLT_EXPECT_RAID");
        std::istringstream(expected ? expected : "1 1") >> result >> status;
        ASSERT_FALSE(profileText("PROFILE").empty()) << "no appliance profile";
    }

    int result = 0;
    int status = 0;
};

TEST_F(RaidOfTheAppliance, SupportFollowsTheFactorySettings)
{
    EXPECT_EQ(SLIBConfSupportRaid(), profileText("SUPPORT_RAID") == "yes" ? 1 : 0);
}

TEST_F(RaidOfTheAppliance, DescribesTheArray)
{
    SLIB_RAID_INFO *info = nullptr;
    const int code = codeOf([&] { EXPECT_EQ(SLIBRaidInfoGet("/dev/md0", &info), result); });
    if (result != 1) {
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(code, result == 0 ? SLIB_E_NOENT : SLIB_E_OPEN);
        return;
    }
    ASSERT_NE(info, nullptr);
    const int64_t bytes = std::stoll(profileText("RAID_SIZE_KB")) * 1024;
    const int levels[] = {1, 2, 0, 0, 0, 3, 4};
    const int level = std::stoi(profileText("RAID_LEVEL"));
    EXPECT_EQ(info->iMdNum, 0);
    EXPECT_STREQ(info->szPath, "/dev/md0");
    EXPECT_EQ(info->iLevel, level == -1 ? 5 : levels[level]);
    EXPECT_EQ(info->iStatus, status);
    EXPECT_EQ(info->llArraySize, bytes);
    EXPECT_EQ(info->ullSize, static_cast<uint64_t>(bytes));
    EXPECT_EQ(info->nMember, std::stoi(profileText("RAID_DISKS")));
    std::istringstream members(profileText("RAID_MEMBERS"));
    std::string first;
    int n = 0;
    for (std::string m; members >> m; ++n) first = std::max(first, m);
    EXPECT_EQ(count(info->pDiskList), n);
    ASSERT_NE(info->pDiskList, nullptr);
    EXPECT_EQ(info->pDiskList->szPath, "/dev/" + first); // the last member by name comes first
    EXPECT_EQ(info->iSysDiskIndex, first.rfind("hd", 0) == 0 && first.size() == 4 ? first[2] - 'a' : -1);
    SLIBRaidInfoFree(info);
}

TEST_F(RaidOfTheAppliance, ARefusedRequestFails)
{
    writeFile("/run/appliance/flash-control", "fail-ioctl md0 1 5\n");
    SLIB_RAID_INFO *info = nullptr;
    LogCapture log;
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(SLIBRaidInfoGet("/dev/md0", &info), -1); }), SLIB_E_SYSCALL);
    EXPECT_TRUE(log.contains("Failed to ioctl for raid status, errno=0X5"));
    EXPECT_EQ(info, nullptr);
}

TEST(JuniorOfTheAppliance, FollowsModelAndHardwareVersion)
{
    const char *expected = getenv("ZOLT_EXPECT_JUNIOR");
    EXPECT_EQ(SLIBIsJuniorModel(), expected ? atoi(expected) : 0);
}

}  // namespace
