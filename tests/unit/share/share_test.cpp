// The share database: the shares of the SMB configuration read into canonical records,
// the sections it cannot hold kept as they were, names and paths it refuses, and the
// record-level operations other programs use.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/share.h>
#include <zolt/sz_list.h>

#include "account_fixture.h"
#include "string/sz_owner.h"
#include "test_support.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "share/share_conf.h"

using namespace zolt::test;

namespace {

// Deleter for records returned by ZOLTShareDBGet, which are released with free.
struct Free {
    void operator()(void *p) const { free(p); }
};

class ShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from the accounts fixture and a configuration whose valid users
        // placeholder is filled in.
        installAccounts();
        // The fixture's SMB configuration as the dump writes it.
        writeFile("/usr/zolt/etc/smb.conf", replaced(kSmbConf, "VALID_USERS", "alice,@staffers,@staff"));
    }

    // Replaces the first occurrence of from; if from is absent, find gives npos and replace throws
    // std::out_of_range.
    static std::string replaced(std::string text, const std::string &from, const std::string &to)
    {
        text.replace(text.find(from), from.size(), to);
        return text;
    }

    // A failed open fails the test through ASSERT_NE, which returns before body runs, and prints
    // the SLIB error in hex.
    void withShares(const std::function<void(ZOLTSHAREDB *)> &body)
    {
        ZOLTSHAREDB *db = ZOLTShareDBOpen();
        ASSERT_NE(db, nullptr) << std::hex << SLIBErrorGet();
        body(db);
        ZOLTShareDBClose(db);
    }

    // Looks name up in a fresh handle and hands the record to the caller to free; after a failed
    // lookup raw stays null, which callers catch with ASSERT_TRUE.
    std::unique_ptr<ZOLTSHARE, Free> share(const char *name)
    {
        ZOLTSHARE *raw = nullptr;
        withShares([&](ZOLTSHAREDB *db) { EXPECT_EQ(ZOLTShareDBGet(db, name, &raw), 0) << name; });
        return std::unique_ptr<ZOLTSHARE, Free>(raw);
    }
};

TEST_F(ShareTest, SharesAreReadWithCanonicalListsAndTypes)
{
    // The lookup ignores case: STAFFDOCS finds the record stored as staffdocs, with its lists in
    // canonical order and browseable off.
    auto docs = share("STAFFDOCS");
    ASSERT_TRUE(docs);
    EXPECT_STREQ(docs->szName, "staffdocs");
    EXPECT_STREQ(docs->szComment, "documents of @staff");
    EXPECT_STREQ(docs->szWriteList, "@staff,alice");
    EXPECT_STREQ(docs->szReadList, "@staffers");
    EXPECT_STREQ(docs->szInvalidUsers, "carol");
    EXPECT_EQ(docs->iFType, ZOLT_SHARE_NO_GUEST);
    EXPECT_EQ(docs->iBrowseable, 0);
    EXPECT_EQ(docs->iFTPFlags, ZOLT_SHARE_FTP_NO_MODIFY);

    // The type follows the lists as well as the flags: read list nobody,@users with guest ok=no
    // reads as guest read, and invalid users @users makes guest ok=yes read as no guest; only
    // lower-case "no" turns browseable off, and guest ok=maybe reads as guest read.
    struct Case {
        const char *lines;
        int type, browseable;
    } cases[] = {
        {"\tread list=nobody,@users\n\tguest ok=no\n\twriteable=no\n", ZOLT_SHARE_GUEST_READ, 1},
        {"\tinvalid users=@users\n\tread list=@users\n\tguest ok=yes\n\twriteable=yes\n", ZOLT_SHARE_NO_GUEST, 1},
        {"\tguest ok=yes\n\twriteable=yes\n\tbrowseable=No\n", ZOLT_SHARE_GUEST_WRITE, 1},
        {"\tguest ok=maybe\n\tbrowseable=no\n", ZOLT_SHARE_GUEST_READ, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        rewrite("/usr/zolt/etc/smb.conf", std::string("[global]\n\tsecurity=user\n\tworkgroup=W\n[s]\n\tpath=/volume1/s\n") + c.lines);
        auto s = share("s");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->iFType, c.type);
        EXPECT_EQ(s->iBrowseable, c.browseable);
    }
}

TEST_F(ShareTest, SectionsThatAreNoSharesAreKeptAndWrittenBack)
{
    // A section with a line that is no key, a share name the shares cannot have, a path that
    // is not absolute, a reserved section in capitals, comments and an unknown key.
    writeFile("/usr/zolt/etc/smb.conf", "; top comment\n"
                                        "[Global]\n\tsecurity=user\n\tworkgroup = W\n"
                                        "[broken]\n\tpath=/volume1/b\n\tthis is no key\n"
                                        "[print$]\n\tpath=/var/spool\n"
                                        "[relative]\n\tpath=volume1/r\n"
                                        "[ok]\n\t# a comment\n\tpath=/volume1/ok\n\tunknown key=1\n\tguest ok=yes\n\twriteable=no\n");
    zolt::SzListOwner names(PslSLIBSzListAlloc(256));
    // A mask of 7 returns 1: only [ok] is read as a share.
    ASSERT_EQ(ZOLTShareEnum(names.addr(), 7), 1);
    EXPECT_STREQ(SzSLIBSzListGet(names.get(), 0), "ok");
    // The dump writes every kept section back byte for byte and [ok] in canonical form, where
    // invalid users comes first and unknown keys are dropped.
    withShares([](ZOLTSHAREDB *db) { EXPECT_EQ(ZOLTShareDBDump(db), 0); });
    const std::string conf = readFile("/usr/zolt/etc/smb.conf");
    EXPECT_NE(conf.find("[Global]\n\tsecurity=user\n\tworkgroup = W\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[broken]\n\tpath=/volume1/b\n\tthis is no key\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[print$]\n\tpath=/var/spool\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[relative]\n\tpath=volume1/r\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[ok]\n\tinvalid users=nobody,nobody\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("unknown key"), std::string::npos);
}

TEST_F(ShareTest, ShareKindsAndNames)
{
    withShares([](ZOLTSHAREDB *db) {
        // usbshare alone or followed only by digits, in any case, is the USB kind; usbshare1a and
        // USBBACKUP are ordinary and satashare is SATA.
        for (const char *name : {"usbshare12", "USBShare3", "usbshare", "usbshare1a", "USBBACKUP", "satashare"}) {
            ZOLTSHARE s{};
            s.szName = const_cast<char *>(name);
            s.szPath = const_cast<char *>("/volume1/x");
            s.iFType = ZOLT_SHARE_GUEST_READ;
            s.iBrowseable = 1;
            EXPECT_EQ(ZOLTShareDBSet(db, nullptr, &s), 0) << name;
        }
        ZOLTSHARE dup{};
        dup.szName = const_cast<char *>("PUBLIC");
        dup.szPath = const_cast<char *>("/volume1/x");
        // PUBLIC clashes with the existing public share regardless of case, and a comment holding
        // a line break and a section header is refused.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTShareDBSet(db, nullptr, &dup), -1); }), SLIB_E_SHAREEXIST);
        dup.szName = const_cast<char *>("injected");
        dup.szComment = const_cast<char *>("x\n[evil]");
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTShareDBSet(db, nullptr, &dup), -1); }), SLIB_E_PARAM);
        EXPECT_EQ(ZOLTShareDBDump(db), 0);
    });
    auto names = [](int mask) {
        zolt::SzListOwner list(PslSLIBSzListAlloc(256));
        const int n = ZOLTShareEnum(list.addr(), mask);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.emplace_back(SzSLIBSzListGet(list.get(), i));
        return out;
    };
    // Each list is sorted without regard to case and keeps the stored spelling of each name.
    EXPECT_EQ(names(ZOLT_SHARE_KIND_USB), (std::vector<std::string>{"usbshare", "usbshare12", "USBShare3"}));
    EXPECT_EQ(names(ZOLT_SHARE_KIND_SATA), (std::vector<std::string>{"satashare"}));
    EXPECT_EQ(names(ZOLT_SHARE_KIND_ORDINARY), (std::vector<std::string>{"public", "staffdocs", "USBBACKUP", "usbshare1a"}));
    // A mask of 8 is refused with SLIB_E_PARAM.
    EXPECT_EQ(codeOf([&] { names(8); }), SLIB_E_PARAM);
}

TEST_F(ShareTest, ReservedSectionNamesAreRefusedAsShares)
{
    // global, homes and printers in any case, and home, are refused both as a new share and as a
    // rename of public, while globals and homework are allowed.
    for (const char *name : {"global", "GLOBAL", "Homes", "printers", "home"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(storeShare(name, "/volume1/x"), SLIB_E_SHARENAME);
        EXPECT_EQ(storeShare(name, "/volume1/public", "public"), SLIB_E_SHARENAME);
        EXPECT_EQ(ZOLTShareIsValidName(name), 0);
    }
    EXPECT_EQ(ZOLTShareIsValidName("globals"), 1);
    EXPECT_EQ(storeShare("homework", "/volume1/homework"), 0);
    // The global settings are still the only ones and still whole.
    const std::string conf = readFile("/usr/zolt/etc/smb.conf");
    EXPECT_EQ(conf.find("[global]\n\tworkgroup=WORKGROUP\n\tsecurity=user\n"), 0u) << conf;
    EXPECT_EQ(conf.find("[global]", 1), std::string::npos) << conf;
    EXPECT_NE(conf.find("[public]"), std::string::npos);
}

// A path is kept byte for byte or refused: blanks inside are kept, at the end refused.
TEST_F(ShareTest, SharePathsEndingInBlanksAreRefused)
{
    // A trailing blank or tab gives SLIB_E_PATH, also when changing the path of an existing share.
    EXPECT_EQ(storeShare("s8", "/volume1/s8 "), SLIB_E_PATH);
    EXPECT_EQ(storeShare("s8", "/volume1/s8\t"), SLIB_E_PATH);
    EXPECT_EQ(storeShare("public", "/volume1/public ", "public"), SLIB_E_PATH);
    ASSERT_EQ(storeShare("s 8", "/volume1/s 8/x y"), 0);
    // Read back after a rebuild from the configuration.
    std::filesystem::remove("/tmp/.db.zoltshare.0942");
    ZOLTSHAREDB *db = ZOLTShareDBOpen();
    ASSERT_NE(db, nullptr);
    ZOLTSHARE *share = nullptr;
    ASSERT_EQ(ZOLTShareDBGet(db, "s 8", &share), 0);
    EXPECT_STREQ(share->szPath, "/volume1/s 8/x y");
    ASSERT_EQ(ZOLTShareDBGet(db, "public", &share), 0);  // the record is grown as needed
    EXPECT_STREQ(share->szPath, "/volume1/public");
    free(share);
    ZOLTShareDBClose(db);
}

TEST_F(ShareTest, StoredShareUnpacksAndTheSyncTimeFollowsTheConfiguration)
{
    ZOLTSHAREDB *shares = ZOLTShareDBOpen();
    ASSERT_TRUE(shares);
    zolt::account::DbBuffer value;
    // The raw key is the name in capitals with its terminator: 9 bytes plus 1 gives 10.
    ASSERT_EQ(ZOLTBDbGet(shares->pDb, "STAFFDOCS", 10, &value.data, &value.size), 0);
    ZOLTSHARE *share = nullptr;
    ASSERT_EQ(ZOLTShareDBUnPack(value.data, static_cast<int>(value.size), &share), 0);
    EXPECT_STREQ(share->szName, "staffdocs");
    EXPECT_STREQ(share->szPath, "/volume1/staffdocs");
    EXPECT_STREQ(share->szWriteList, "@staff,alice");
    free(share);
    // A value size of 0 cannot be unpacked.
    EXPECT_EQ(ZOLTShareDBUnPack(value.data, 0, &share), -1);

    // The sync time becomes the configuration's modification time.
    const struct timespec times[2] = {{1234567, 0}, {1234567, 0}};
    utimensat(AT_FDCWD, ZOLT_SMB_CONF, times, 0);
    ASSERT_EQ(ShareDbConfSyncTimeSet(shares, nullptr), 0);
    // After the sync time is taken from the configuration's modification time, a rebuild check
    // against that same time answers 0.
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(shares->pDb, 1234567), 0);
    ZOLTShareDBClose(shares);
}


TEST_F(ShareTest, DeletedSharesLeaveTheWalkTheLookupAndTheConfiguration)
{
    withShares([](ZOLTSHAREDB *db) {
        char name[64];
        // The name is found in any case by its length, 9, and the stored spelling is copied out; a
        // buffer of 9 bytes cannot hold it with the terminator.
        EXPECT_EQ(ZOLTShareDBCheckExists(db, "STAFFDOCS", 9, name, sizeof name), 1);
        EXPECT_STREQ(name, "staffdocs");
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTShareDBCheckExists(db, "STAFFDOCS", 9, name, 9), 0); }), SLIB_E_BUFSIZE);
        ASSERT_EQ(ZOLTShareDBDelete(db, "StaffDocs"), 0) << std::hex << SLIBErrorGet();
        // After the case-insensitive delete the share is gone with SLIB_E_NOSHARE, and a second
        // delete fails.
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTShareDBCheckExists(db, "STAFFDOCS", 9, nullptr, 0), 0); }), SLIB_E_NOSHARE);
        EXPECT_EQ(ZOLTShareDBDelete(db, "staffdocs"), -1);
        // The walk passes over the global section.
        std::vector<std::string> walked;
        ZOLTSHARE *share = nullptr;
        // Each step hands the record back through the same pointer, which is freed once after the
        // loop; the walk ends with SLIB_E_DBEND.
        ASSERT_EQ(ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST), 0);
        while (ZOLTShareDBCursorGet(db, &share) == 0) walked.emplace_back(share->szName);
        EXPECT_EQ(SLIBErrorGet(), SLIB_E_DBEND);
        free(share);
        EXPECT_EQ(walked, std::vector<std::string>{"public"});
        EXPECT_EQ(ZOLTShareDBDump(db), 0);
    });
    const std::string conf = readFile("/usr/zolt/etc/smb.conf");
    EXPECT_EQ(conf.find("staffdocs"), std::string::npos) << conf;
    // The dump drops the deleted section and keeps the global section first.
    EXPECT_EQ(conf.find("[global]\n\tworkgroup=WORKGROUP\n"), 0u) << conf;
    EXPECT_NE(conf.find("[public]\n"), std::string::npos) << conf;
}

TEST_F(ShareTest, AccessTypesAndTheirConfigurationTexts)
{
    // Each type maps to its pair of texts and back: guest write yes/yes, guest read yes/no, no
    // guest no/no.
    struct Case {
        int type;
        const char *guestOk, *writeable;
    } cases[] = {
        {ZOLT_SHARE_GUEST_WRITE, "yes", "yes"},
        {ZOLT_SHARE_GUEST_READ, "yes", "no"},
        {ZOLT_SHARE_NO_GUEST, "no", "no"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        char guestOk[4], writeable[4];
        ASSERT_EQ(ShareFTypeSetToConf(c.type, guestOk, sizeof guestOk, writeable, sizeof writeable), 0);
        EXPECT_STREQ(guestOk, c.guestOk);
        EXPECT_STREQ(writeable, c.writeable);
        EXPECT_EQ(ShareFTypeGetFromConf(c.guestOk, c.writeable), c.type);
    }
    // A type without an access bit has no texts.
    char guestOk[4], writeable[4], small[3];
    // Type 8 has no access bit and gives SLIB_E_SHARETYPE; a 3-byte buffer is refused even for no
    // guest, whose text would fit, so each buffer needs room for "yes".
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ShareFTypeSetToConf(8, guestOk, 4, writeable, 4), -1); }), SLIB_E_SHARETYPE);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ShareFTypeSetToConf(ZOLT_SHARE_NO_GUEST, small, 3, writeable, 4), -1); }), SLIB_E_PARAM);
    // The pair no/yes matches no type, and a null text fails the same way, both with
    // SLIB_E_SYSCALL.
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ShareFTypeGetFromConf("no", "yes"), -1); }), SLIB_E_SYSCALL);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ShareFTypeGetFromConf(nullptr, "no"), -1); }), SLIB_E_SYSCALL);
}

// A dump after changes copies the sections of unchanged shares from the file the last dump
// wrote; the result must be exactly what formatting every section gives.
TEST_F(ShareTest, DumpAfterChangesWritesExactlyWhatAFullDumpWould)
{
    // The file mixes a kept section, mixed-case names and a name beyond ASCII, so both ways of
    // dumping must agree on all of them.
    writeFile("/usr/zolt/etc/smb.conf", "[global]\n\tsecurity=user\n"
                                        "[broken]\n\tpath=/volume1/b\n\tthis is no key\n"
                                        "[Alpha]\n\tpath=/volume1/Alpha\n\tread list=alice,Bob\n"
                                        "[\xc3\xa9t\xc3\xa9]\n\tpath=/volume1/ete\n\twrite list=carol\n"
                                        "[mid]\n\tpath=/volume1/mid\n"
                                        "[zeta]\n\tpath=/volume1/zeta\n\tinvalid users=Bob\n");
    // Copies the stored record, changes its name and optionally its read list, and stores it under
    // the old name, so a different newName renames the share.
    auto copyOf = [](ZOLTSHAREDB *db, const char *name, const char *newName, const char *readList) {
        ZOLTSHARE *raw = nullptr;
        if (ZOLTShareDBGet(db, name, &raw) != 0) return -1;
        std::unique_ptr<ZOLTSHARE, Free> old(raw);
        ZOLTSHARE changed = *old;
        changed.szName = const_cast<char *>(newName);
        if (readList) changed.szReadList = const_cast<char *>(readList);
        // The copy is shallow: unchanged fields still point into old, which is freed only after
        // the set returns.
        return ZOLTShareDBSet(db, name, &changed);
    };
    withShares([&](ZOLTSHAREDB *db) {
        ASSERT_EQ(ZOLTShareDBDump(db), 0) << std::hex << SLIBErrorGet();  // from the build: in full
        // The changes run in order on one database, each after the previous dump; changes of two
        // calls join them with bitwise |, so both run and any -1 makes the result nonzero.
        const struct {
            const char *what;
            std::function<int()> change;
        } changes[] = {
            {"nothing", [] { return 0; }},
            {"a list", [&] { return copyOf(db, "mid", "mid", "alice"); }},
            {"the first and the last share", [&] { return copyOf(db, "Alpha", "Alpha", "Bob") | copyOf(db, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "carol"); }},
            {"a non-ASCII name in another letter case", [&] { return copyOf(db, "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", nullptr); }},
            {"a rename that moves the section", [&] { return copyOf(db, "Alpha", "omega", nullptr); }},
            {"a delete", [&] { return ZOLTShareDBDelete(db, "zeta"); }},
            {"a new share where the deleted one was", [&] { return copyOf(db, "mid", "zeta", "carol") | copyOf(db, "omega", "mid", "Bob"); }},
        };
        for (const auto &c : changes) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(c.change(), 0) << std::hex << SLIBErrorGet();
            std::vector<std::string> changed;
            // For each change, the patch built from the changed keys must equal a full format, and
            // the dump must write exactly that text.
            ASSERT_TRUE(zolt::account::changedKeys(db->pDb, changed));
            std::string full, patched;
            ASSERT_TRUE(zolt::share::fullConf(db, full));
            ASSERT_TRUE(zolt::share::patchedConf(db, changed, patched));
            EXPECT_EQ(patched, full);
            ASSERT_EQ(ZOLTShareDBDump(db), 0) << std::hex << SLIBErrorGet();
            EXPECT_EQ(readFile("/usr/zolt/etc/smb.conf"), full);
        }
        // A configuration that is not the version the last dump wrote is never patched.
        std::string text;
        const std::string conf = readFile("/usr/zolt/etc/smb.conf");
        // Writing back the same bytes is enough for patchedConf to refuse.
        writeFile("/usr/zolt/etc/smb.conf", conf);
        EXPECT_FALSE(zolt::share::patchedConf(db, {}, text));
    });
}

}  // namespace
