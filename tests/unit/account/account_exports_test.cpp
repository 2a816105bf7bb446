// The record-level account operations the library exports for other programs: a group's
// line fields and stored line, a stored share value, and the sync times of the group and
// share caches.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/share.h>

#include "account_fixture.h"
#include "common/unique_fd.h"
#include "test_support.h"
#include "user/cache_value.h"

using namespace zolt::test;

namespace {

// ZOLTGroupAlloc2 keeps every given member, so gr_mem starts with "alice"; only the packed line
// drops "nobody" and "ghost" and rewrites "BOB" as "Bob".
TEST(AccountExports, GroupLineFieldsAndStoredLine)
{
    installAccounts();
    const char *members[] = {"alice", "nobody", "ghost", "BOB", nullptr};
    ZOLTGROUP *group = nullptr;
    // The member array ends with nullptr; 65600 becomes the group's gid.
    ASSERT_EQ(ZOLTGroupAlloc2(&group, "team", 65600, members), 0);
    zolt::UniqueMalloc<ZOLTGROUP> owner(group);
    struct group fields {};
    ASSERT_EQ(ZOLTGroupToUnixGroup(group, &fields), 0);
    EXPECT_STREQ(fields.gr_name, "team");
    EXPECT_STREQ(fields.gr_passwd, "x");
    EXPECT_EQ(fields.gr_gid, 65600u);
    EXPECT_STREQ(fields.gr_mem[0], "alice");
    char *line = nullptr;
    unsigned cb = 0;
    // Members canonical: existing users in their stored spelling.
    EXPECT_EQ(ZOLTGroupDBPackFromUnix(&fields, &line, &cb), static_cast<int>(strlen("team:x:65600:alice,Bob") + 1));
    EXPECT_STREQ(line, "team:x:65600:alice,Bob");
    // The packed line is heap memory that the pack call allocated, so the test frees it.
    free(line);
    // A null group makes the call fail with -1 and set the parameter error code.
    EXPECT_EQ(ZOLTGroupToUnixGroup(nullptr, &fields), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(AccountExports, StoredShareUnpacksAndSyncTimesFollowTheFiles)
{
    installAccounts();
    ZOLTSHAREDB *shares = ZOLTShareDBOpen();
    ASSERT_TRUE(shares);
    zolt::account::DbBuffer value;
    // The key is the upper-case share name with its NUL counted: 9 characters plus 1 gives 10.
    ASSERT_EQ(ZOLTBDbGet(shares->pDb, "STAFFDOCS", 10, &value.data, &value.size), 0);
    ZOLTSHARE *share = nullptr;
    ASSERT_EQ(ZOLTShareDBUnPack(value.data, static_cast<int>(value.size), &share), 0);
    // The unpacked record holds the name in lower case, though it was looked up by the upper-case
    // key.
    EXPECT_STREQ(share->szName, "staffdocs");
    EXPECT_STREQ(share->szPath, "/volume1/staffdocs");
    EXPECT_STREQ(share->szWriteList, "@staff,alice");
    free(share);
    // A zero-length value is rejected with -1.
    EXPECT_EQ(ZOLTShareDBUnPack(value.data, 0, &share), -1);

    // The sync times become the files' modification times.
    const struct timespec times[2] = {{1234567, 0}, {1234567, 0}};
    // Both access and modification times are set to second 1234567, so the recorded sync time has
    // a known value.
    utimensat(AT_FDCWD, ZOLT_SMB_CONF, times, 0);
    ASSERT_EQ(ShareDbConfSyncTimeSet(shares, nullptr), 0);
    // A result of 0 for time 1234567 shows that the recorded sync time equals the file's
    // modification time.
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(shares->pDb, 1234567), 0);
    ZOLTShareDBClose(shares);
    ZOLTGROUPDB *groups = ZOLTGroupDBOpen();
    ASSERT_TRUE(groups);
    utimensat(AT_FDCWD, ZOLT_GROUP_DESC_FILE, times, 0);
    // The group setter reads its time from this open description file; the file was stamped just
    // before.
    zolt::UniqueFile desc(fopen(ZOLT_GROUP_DESC_FILE, "r"));
    ASSERT_EQ(GroupDbConfSyncTimeSet(groups, nullptr, desc.get()), 0);
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(groups->pGRPDesc, 1234567), 0);
    ZOLTGroupDBClose(groups);
}

}  // namespace
