// The account operations that reach across the sets: a group rename in the share access
// lists, group members from the user set, and the mail submission group that follows its
// users.
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/share.h>
#include <zolt/sz_list.h>

#include "account_fixture.h"
#include "string/sz_owner.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

struct Free {
    void operator()(void *p) const { free(p); }
};

// Replaces only the first occurrence of from. If from is absent, find returns npos and
// std::string::replace throws std::out_of_range, so a fixture text that lacks the marker fails
// loudly instead of passing unchanged.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

class AccountLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The share user list is made to mix "@staff" with "@staffers", a group whose name starts
        // with "staff". The rename test can then check that only the exact group token is
        // rewritten.
        installAccounts();
        // The fixture's SMB configuration as the dump writes it.
        writeFile("/usr/zolt/etc/smb.conf", replaced(kSmbConf, "VALID_USERS", "alice,@staffers,@staff"));
    }

    // Opens the share database, fetches one share by name and closes the handle before returning.
    // The record outlives the handle and is released with free when the returned pointer goes. If
    // the fetch fails, the pointer is null.
    std::unique_ptr<ZOLTSHARE, Free> share(const char *name)
    {
        ZOLTSHARE *raw = nullptr;
        ZOLTSHAREDB *db = ZOLTShareDBOpen();
        EXPECT_NE(db, nullptr);
        if (db) {
            EXPECT_EQ(ZOLTShareDBGet(db, name, &raw), 0) << name;
        }
        ZOLTShareDBClose(db);
        return std::unique_ptr<ZOLTSHARE, Free>(raw);
    }
};

TEST_F(AccountLinksTest, GroupRenameReachesShareListsButNotSimilarNames)
{
    ZOLTGROUP *raw = nullptr;
    ASSERT_EQ(ZOLTGroupGet("staff", &raw), 0);
    // The fetched record is owned here so that it is freed whatever assertion ends the test. Only
    // its gid is reused below.
    std::unique_ptr<ZOLTGROUP, Free> staff(raw);
    const char *members[] = {"alice", "Bob", "carol", nullptr};
    ZOLTGROUP *renamed = nullptr;
    // The new record keeps staff's gid and adds carol to the members. Passing it to ZOLTGroupSet
    // is therefore a rename plus a member change in one call.
    ASSERT_EQ(ZOLTGroupAlloc2(&renamed, "team", staff->gid, members), 0);
    std::unique_ptr<ZOLTGROUP, Free> owner(renamed);
    // The old name is given as "Staff" while the stored group is "staff", so this only passes if
    // the lookup ignores case. On failure, the library error is printed in hex.
    ASSERT_EQ(ZOLTGroupSet("Staff", renamed), 0) << std::hex << SLIBErrorGet();
    // The staff line becomes a team line with the same gid, 65536, and the longer member list.
    // Every other group line must stay exactly as the fixture wrote it.
    EXPECT_EQ(readFile("/etc/group"), replaced(kGroup, "staff:x:65536:alice,Bob", "team:x:65536:alice,Bob,carol"));
    EXPECT_EQ(readFile("/etc/group_desc"), replaced(kGroupDesc, "staff:", "team:"));
    auto docs = share("staffdocs");
    // "@staff" in the write list becomes "@team". "@staffers" in the read list and the "@staff"
    // inside free comment text are left alone.
    EXPECT_STREQ(docs->szWriteList, "@team,alice");
    EXPECT_STREQ(docs->szReadList, "@staffers");
    EXPECT_STREQ(docs->szComment, "documents of @staff");
    // Creating a group under a name that exists in another case fails.
    ZOLTGROUP *dup = nullptr;
    // A gid of -1 and a null old name make this a creation. "TEAM" differs from the existing
    // "team" only in case, and that is enough for the refusal.
    ASSERT_EQ(ZOLTGroupAlloc2(&dup, "TEAM", -1, members), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTGroupSet(nullptr, dup), -1); }), SLIB_E_GROUPEXIST);
    free(dup);
}

TEST_F(AccountLinksTest, SmmspMembersFollowTheirUsers)
{
    // A null old name with ZOLT_SMMSP_ADD appends alice to the smmsp line. The search includes the
    // newline, so no other member may follow.
    ASSERT_EQ(ZOLTSmmspGroupSet(nullptr, "alice", ZOLT_SMMSP_ADD), 0) << std::hex << SLIBErrorGet();
    EXPECT_NE(readFile("/etc/group").find("smmsp:x:25:smmsp,alice\n"), std::string::npos);
    // The old name is matched regardless of case: "ALICE" finds alice, and the new name keeps the
    // caller's spelling "Bob".
    ASSERT_EQ(ZOLTSmmspGroupSet("ALICE", "Bob", ZOLT_SMMSP_RENAME), 0);
    EXPECT_NE(readFile("/etc/group").find("smmsp:x:25:smmsp,Bob\n"), std::string::npos);
    // Removal is also found case-insensitively ("bob" for "Bob"), and it leaves only the smmsp
    // member itself.
    ASSERT_EQ(ZOLTSmmspGroupSet("bob", nullptr, ZOLT_SMMSP_REMOVE), 0);
    EXPECT_NE(readFile("/etc/group").find("smmsp:x:25:smmsp\n"), std::string::npos);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTSmmspGroupSet(nullptr, nullptr, ZOLT_SMMSP_ADD), -1); }), SLIB_E_PARAM);
}

TEST_F(AccountLinksTest, MemberListsAreCanonicalAndUsersHasEveryLocalUser)
{
    // BOB is written in a different case from the user Bob, ghost is expected to be dropped, and
    // alice is kept. The lookup below uses yet another case, "Team".
    writeFile("/etc/group", kGroup + "team:x:65540:BOB,ghost,alice\n");
    auto members = [](const char *group) {
        zolt::SzListOwner list(PslSLIBSzListAlloc(256));
        std::vector<std::string> out;
        // A failed lookup yields an empty vector, so a missing group is seen as no members plus
        // the error code the call left.
        if (ZOLTGroupListMember(group, list.addr()) != 0) return out;
        for (int i = 0; i < list.get()->nItem; ++i) out.emplace_back(SzSLIBSzListGet(list.get(), i));
        return out;
    };
    // Members come back in the user's own spelling ("BOB" becomes "Bob") and in file order, and
    // ghost is not in the result.
    EXPECT_EQ(members("Team"), (std::vector<std::string>{"Bob", "alice"}));
    // "users" is answered from the user set, not from /etc/group. Every local user must appear in
    // it, and root must not.
    const std::vector<std::string> everyone = members("users");
    for (const char *user : {"admin", "alice", "Bob", "carol"})
        EXPECT_NE(std::find(everyone.begin(), everyone.end(), user), everyone.end()) << user;
    EXPECT_EQ(std::find(everyone.begin(), everyone.end(), "root"), everyone.end());
    EXPECT_EQ(codeOf([&] { EXPECT_TRUE(members("ghosts").empty()); }), SLIB_E_NOGROUP);
}

}  // namespace
