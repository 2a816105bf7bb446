// The group database: members in canonical form, system groups and free gids, and the
// record-level operations other programs use.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/sz_list.h>

#include "account/dump_notes.h"
#include "account_fixture.h"
#include "group/group_file_patch.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

struct Free {
    void operator()(void *p) const { free(p); }
};

class GroupTest : public ::testing::Test {
protected:
    void SetUp() override { installAccounts(); }

    void withGroups(const std::function<void(ZOLTGROUPDB *)> &body)
    {
        ZOLTGROUPDB *db = ZOLTGroupDBOpen();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        body(db);
        ZOLTGroupDBClose(db);
    }
};

TEST_F(GroupTest, GroupMembersAreCanonical)
{
    writeFile("/etc/group", kGroup + "team:x:65540:nobody,ghost,alice,ALICE\n");
    ZOLTGROUP *raw = nullptr;
    ASSERT_EQ(ZOLTGroupGet("TEAM", &raw), 0) << std::hex << SLIBErrorGet();
    std::unique_ptr<ZOLTGROUP, Free> team(raw);
    EXPECT_STREQ(team->szName, "team");
    EXPECT_EQ(team->gid, 65540);
    ASSERT_NE(team->ppMembers[0], nullptr);
    EXPECT_STREQ(team->ppMembers[0], "alice");
    EXPECT_EQ(team->ppMembers[1], nullptr);
    // A member entry naming a group cannot be held: the rebuild fails, reads are served from
    // the last good cache, and no write-back may replace the file it could not read.
    const std::string bad = kGroup + "team:x:65540:alice\nbad:x:65541:@staff\n";
    rewrite("/etc/group", bad);
    ASSERT_EQ(ZOLTGroupGet("team", &raw), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTSmmspGroupSet(nullptr, "alice", ZOLT_SMMSP_ADD), -1); }), SLIB_E_WRITE);
    EXPECT_EQ(readFile("/etc/group"), bad);
}

TEST_F(GroupTest, SystemGroupsAndFreeGids)
{
    withGroups([](ZOLTGROUPDB *db) {
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTGroupDBDelete(db, "USERS", 5), -1); }), SLIB_E_GROUPSYS);
        EXPECT_EQ(ZOLTGroupGetFreeGid(db), 65538);
        // The ordinary walk shows "users" and the groups from 65536 on; the all flag every group.
        for (int all : {0, 1}) {
            std::vector<std::string> names;
            ZOLTGROUP *g = nullptr;
            ASSERT_EQ(ZOLTBDbCursorSetType(db->pGRPName, BDB_CURSOR_FIRST), 0);
            while (ZOLTGroupDBGetByCursor(db, &g, ZOLT_GROUP_LOCAL, all) == 0) names.emplace_back(g->szName);
            free(g);
            const std::vector<std::string> every{"root", "smmsp", "staff", "staffers", "users"};
            const std::vector<std::string> ordinary{"staff", "staffers", "users"};
            EXPECT_EQ(names, all ? every : ordinary);
        }
        EXPECT_EQ(ZOLTGroupDBDelete(db, "STAFFERS", 8), 0);
        EXPECT_EQ(ZOLTGroupDBDump(db), 0);
    });
    EXPECT_EQ(readFile("/etc/group").find("staffers"), std::string::npos);
    EXPECT_EQ(readFile("/etc/group_desc"), "staff:the staff\n");
}

TEST_F(GroupTest, GroupLineFieldsAndStoredLine)
{
    const char *members[] = {"alice", "nobody", "ghost", "BOB", nullptr};
    ZOLTGROUP *group = nullptr;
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
    free(line);
    EXPECT_EQ(ZOLTGroupToUnixGroup(nullptr, &fields), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}


TEST_F(GroupTest, TheDescriptionSyncTimeFollowsItsFile)
{
    const struct timespec times[2] = {{1234567, 0}, {1234567, 0}};
    ZOLTGROUPDB *groups = ZOLTGroupDBOpen();
    ASSERT_TRUE(groups);
    utimensat(AT_FDCWD, ZOLT_GROUP_DESC_FILE, times, 0);
    zolt::UniqueFile desc(fopen(ZOLT_GROUP_DESC_FILE, "r"));
    ASSERT_EQ(GroupDbConfSyncTimeSet(groups, nullptr, desc.get()), 0);
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(groups->pGRPDesc, 1234567), 0);
    ZOLTGroupDBClose(groups);
}

TEST_F(GroupTest, NamesStoredLinesAndLookups)
{
    struct Case {
        const char *name;
        int valid;
    } names[] = {
        {"staff", 1}, {"fifteen_chars_x", 1}, {"sixteen_chars_xx", 0}, {"", 0}, {"a:b", 0}, {"a,b", 0},
    };
    for (const Case &c : names) EXPECT_EQ(ZOLTGroupIsValidName(c.name), c.valid) << c.name;

    std::unique_ptr<ZOLTGROUP, Free> team(ZOLTGroupAlloc("team:x:65540:alice,Bob"));
    ASSERT_TRUE(team) << std::hex << SLIBErrorGet();
    EXPECT_STREQ(team->szName, "team");
    EXPECT_EQ(team->gid, 65540);
    ASSERT_TRUE(team->ppMembers[0] && team->ppMembers[1]);
    EXPECT_STREQ(team->ppMembers[1], "Bob");
    EXPECT_EQ(team->ppMembers[2], nullptr);
    EXPECT_EQ(ZOLTGroupAlloc("team:x"), nullptr);

    withGroups([](ZOLTGROUPDB *db) {
        char name[32];
        EXPECT_EQ(ZOLTGroupDBCheckExists(db, "STAFF", 5, name, sizeof name), 1);
        EXPECT_STREQ(name, "staff");
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTGroupDBCheckExists(db, "GHOSTS", 6, nullptr, 0), 0); }), SLIB_E_NOGROUP);
    });
}

// A dump after changes copies the lines of unchanged groups from the files the last dump
// wrote; the result must be exactly what a full dump gives.
TEST_F(GroupTest, DumpAfterChangesWritesExactlyWhatAFullDumpWould)
{
    auto setGroup = [](ZOLTGROUPDB *db, const char *oldKey, const char *name, int gid, std::vector<const char *> members) {
        members.push_back(nullptr);
        ZOLTGROUP *raw = nullptr;
        if (ZOLTGroupAlloc2(&raw, name, gid, members.data()) != 0) return -1;
        std::unique_ptr<ZOLTGROUP, Free> group(raw);
        return ZOLTGroupDBSet(db, oldKey, oldKey ? static_cast<int>(strlen(oldKey)) : 0, group.get());
    };
    auto currentGid = [](ZOLTGROUPDB *db) {
        int32_t gid = -1;
        void *value = nullptr;
        unsigned cb = 0;
        if (ZOLTBDbGet(db->pGRPGID, "#CURRENT_GID", 12, &value, &cb) == 0 && cb == sizeof gid) memcpy(&gid, value, cb);
        free(value);
        return gid;
    };
    // A built set finds where the changed groups go from their own gid records, until a
    // system group keeps its gid record under a gid it no longer has; a set without the mark
    // that vouches for its gid records (one an earlier build made) walks the gid file.
    for (const bool unmarked : {false, true}) {
        SCOPED_TRACE(unmarked ? "a set without the mark" : "a set as built");
        writeFile("/etc/group", kGroup + "Team:x:65540:carol\nwiki:x:65540:alice\n\xc3\xa9quipe:x:65541:Bob\n");
        writeFile("/etc/group_desc", "STAFF:the staff\n\xc3\x89QUIPE:the team\nstaffers:people who staff\n");
        // The next open builds the set afresh (the files may be rewritten within a second).
        for (const char *suffix : {".name.0942", ".id.0942", ".desc.0942"}) unlink((std::string(ZOLT_GROUP_DB_PREFIX) + suffix).c_str());
        withGroups([&](ZOLTGROUPDB *db) {
            if (unmarked) {
                ASSERT_EQ(ZOLTBDbDelete(db->pGRPGID, "#ZOLT@ONE@ID@EACH", 17), 0) << std::hex << SLIBErrorGet();
            }
            ASSERT_EQ(ZOLTGroupDBDump(db), 0) << std::hex << SLIBErrorGet();  // from the build: in full
            const struct {
                const char *what;
                std::function<int()> change;
                bool walksAfter;  // in the set as built
            } changes[] = {
                {"nothing", [] { return 0; }, false},
                {"a note without a change on the first of two groups under a gid",
                 [&] { return zolt::account::noteChanged(db->pGRPName, "TEAM") ? 0 : -1; }, false},
                {"members", [&] { return setGroup(db, "STAFF", "staff", 65536, {"carol"}); }, false},
                {"rename of one of two groups under a gid", [&] { return setGroup(db, "TEAM", "crew", 65540, {"carol"}); }, false},
                {"non-ASCII rename keeping its description",
                 [&] { return setGroup(db, "\xc3\x89QUIPE", "\xc3\x89quipe2", 65541, {}); }, false},
                {"new group between others", [&] { return setGroup(db, nullptr, "early", 65538, {"alice"}); }, false},
                {"new group under a gid two others have", [&] { return setGroup(db, nullptr, "band", 65540, {}); }, false},
                {"delete", [&] { return ZOLTGroupDBDelete(db, "STAFFERS", 8); }, false},
                {"system group updated in place under another gid", [&] { return setGroup(db, "SMMSP", "smmsp", 26, {"smmsp"}); }, true},
                {"a later rename", [&] { return setGroup(db, "CREW", "crew2", 65540, {}); }, true},
            };
            for (const auto &c : changes) {
                SCOPED_TRACE(c.what);
                ASSERT_EQ(c.change(), 0) << std::hex << SLIBErrorGet();
                std::vector<std::string> changed;
                ASSERT_TRUE(zolt::account::changedKeys(db->pGRPName, changed));
                zolt::group::GroupTexts full;
                ASSERT_TRUE(zolt::group::fullGroupFiles(db, currentGid(db), full));
                bool walked = false;
                const auto patched = zolt::group::patchGroupFiles(db, changed, currentGid(db), &walked);
                ASSERT_TRUE(patched.has_value());
                EXPECT_EQ(walked, unmarked || c.walksAfter);
                EXPECT_EQ(patched->group, full.group);
                EXPECT_EQ(patched->desc, full.desc);
                ASSERT_EQ(ZOLTGroupDBDump(db), 0) << std::hex << SLIBErrorGet();
                EXPECT_EQ(readFile("/etc/group"), full.group);
                EXPECT_EQ(readFile("/etc/group_desc"), full.desc);
            }
            // Files that are not the versions the last dump wrote are never patched.
            writeFile("/etc/group_desc", readFile("/etc/group_desc"));
            EXPECT_FALSE(zolt::group::patchGroupFiles(db, {}, currentGid(db)).has_value());
        });
    }
}

}  // namespace
