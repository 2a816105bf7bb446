/*
 * Tests the backup set configuration files: reading all network or local sets into records,
 * counting sections, writing one set by name, and allocating and freeing records. Sets<Record>
 * wraps ZOLTBackupConfGetAll and ZOLTBackupConfFreeAll, so each list that is read is freed, with
 * the type it was read with, at the end of its scope. Each test writes the file it needs with
 * writeFile, then calls the library. It then checks the resulting file text through net() or
 * local(), or rereads it through a new Sets object. kNetFile, with its stray key, empty section
 * and unparsable line, is shared by the read, rename and refused-write tests.
 */
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/backup_conf.h>
#include <zolt/error.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

// The sets of one kind as read, released at the end of the scope.
template <typename Record>
class Sets {
public:
    // count_ holds what ZOLTBackupConfGetAll returns: 0 with a null list when there are no sets,
    // and -1 on failure, as the tests below expect. The list is passed through a void*** cast
    // because the library handles untyped records.
    explicit Sets(int type) : type_(type) { count_ = ZOLTBackupConfGetAll(reinterpret_cast<void ***>(&list_), type); }
    // The list is freed with the type it was read with, since ZOLTBackupConfFreeAll frees nothing
    // for an unknown type (see AllocAndFree).
    ~Sets() { ZOLTBackupConfFreeAll(reinterpret_cast<void **>(list_), count_, type_); }
    // Copying is deleted so the list is freed only once.
    Sets(const Sets &) = delete;
    Sets &operator=(const Sets &) = delete;
    int count() const { return count_; }
    Record **list() const { return list_; }
    // Indexing is unchecked; callers assert count() first.
    Record &operator[](int i) const { return *list_[i]; }

private:
    int type_;
    int count_;
    Record **list_ = nullptr;
};
using NetSets = Sets<ZOLTNETBKP>;
using LocalSets = Sets<ZOLTLOCALBKP>;

// net() and local() return the current text of the network and local files for comparison with
// what was written.
std::string net() { return readFile(ZOLT_NETBKP_CONF); }

// Splits text into lines and sorts them, so two files compare equal when they hold the same lines
// in any order. A trailing newline adds no empty line, but an empty line inside the text is kept:
// "a\n\nb" gives "", "a", "b".
std::vector<std::string> sortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        // This line is needed for a last line without a newline. Leaving end at npos would make
        // end + 1 wrap to 0 and restart the loop forever.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}
std::string local() { return readFile(ZOLT_LOCALBKP_CONF); }

// A network backup file as a device keeps it, with what a hand edit leaves behind.
const char kNetFile[] =
    "stray=\"before any set\"\n"
    "[daily]   \n"
    "\tbkp_server=\"backup.example.net\"\n"
    "\tbkp_ip=10.0.0.2\n"
    "\tserver_pass=\"s=cr3t\"\n"
    "\tlast_bkp_status=\"3\"\n"
    "\tssh=\"1\"\n"
    "\tincrbkp=\"1\"\n"
    "\tserver_type=\"0\"\n"
    "\tbkp_shares=\"photos,music\"\n"
    "\tcustom=\"kept\"\n"
    "\n"
    "\tnot an entry\n"
    "[empty]\n"
    "[weekly]\n"
    "\tbkp_server=\"other\"\n";

// The fixture has a key before any section, blanks after "[daily]", tab-indented keys, a blank
// line, a line with no '=' and a keyless section. Three sets must come back in file order; the
// stray key starts no set, and the bad line is logged and skipped.
TEST(BackupConf, ReadsNetworkSetsInFileOrder)
{
    writeFile(ZOLT_NETBKP_CONF, kNetFile);
    LogCapture log;
    NetSets sets(BACKUP_TYPE_NETBKP);
    ASSERT_EQ(sets.count(), 3);
    const ZOLTNETBKP &daily = sets[0];
    EXPECT_STREQ(daily.szName, "daily");
    EXPECT_STREQ(daily.szBkpServer, "backup.example.net");  // quotes are the file's, not the value's
    EXPECT_STREQ(daily.szBkpIP, "10.0.0.2");
    // An '=' inside a quoted value stays part of the value.
    EXPECT_STREQ(daily.szServerPass, "s=cr3t");
    EXPECT_STREQ(daily.szBkpShares, "photos,music");
    // A key absent from the section reads as an empty string, not as null.
    EXPECT_STREQ(daily.szAuthUser, "");
    EXPECT_EQ(daily.iLastBkpStatus, 3);
    EXPECT_EQ(daily.iSSH, 1);
    EXPECT_EQ(daily.iIncrBkp, 1);
    // An absent iBlockBkp reads as 0, yet the empty set gets -1 for iLastBkpStatus and 1 for
    // iServerType, so absent numbers do not all default to zero.
    EXPECT_EQ(daily.iBlockBkp, 0);
    EXPECT_EQ(daily.iServerType, 0);
    EXPECT_TRUE(log.contains("backup_conf_get_all:"));
    // The log shows the malformed line with its tab escaped as \t.
    EXPECT_TRUE(log.contains(" SLIBStrSepPair [\\tnot an entry] failed!!"));

    const ZOLTNETBKP &empty = sets[1];  // every default
    EXPECT_STREQ(empty.szName, "empty");
    EXPECT_EQ(empty.iLastBkpStatus, -1);
    EXPECT_EQ(empty.iServerType, 1);
    EXPECT_EQ(empty.iSSH, 0);
    for (char *text : {empty.szBkpServer, empty.szBkpIP, empty.szAuthUser, empty.szServerPass, empty.szLastBkpTime,
                       empty.szBkpModule, empty.szServerPass2, empty.szBkpShares, empty.szBkpApps})
        EXPECT_STREQ(text, "");
    EXPECT_STREQ(sets[2].szName, "weekly");
    EXPECT_STREQ(sets[2].szBkpServer, "other");
}

TEST(BackupConf, MissingOrEmptyFilesHoldNoSets)
{
    // No network file is written in this test, so a missing file gives a count of 0 and a null
    // list, as does a local file with keys but no section.
    NetSets none(BACKUP_TYPE_NETBKP);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.list(), nullptr);
    writeFile(ZOLT_LOCALBKP_CONF, "# no sets\nkey=value\n");
    LocalSets keysOnly(BACKUP_TYPE_LOCALBKP);
    EXPECT_EQ(keysOnly.count(), 0);
    EXPECT_EQ(keysOnly.list(), nullptr);

    EXPECT_EQ(ZOLTBackupConfSectionCount("/etc/none.conf"), 0);
    // Only a line that is just a bracketed name, optionally followed by blanks, counts. "[a]" and
    // "[b]  " count, but " [c]" with a leading blank and the split "[d" and "x]" do not, giving 2.
    writeFile("/etc/two.conf", "[a]\n[b]  \n [c]\n[d\nx]\n");
    EXPECT_EQ(ZOLTBackupConfSectionCount("/etc/two.conf"), 2);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTBackupConfSectionCount(nullptr), -1); }), SLIB_E_PARAM);
    // A directory at the path makes the count fail with -1, unlike a missing file, which gives 0.
    mkdir("/etc/dir.conf", 0755);
    EXPECT_EQ(ZOLTBackupConfSectionCount("/etc/dir.conf"), -1);
    // list starts non-null so the check after the failed read proves it was set to null.
    void **list = reinterpret_cast<void **>(1);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTBackupConfGetAll(nullptr, 0), -1); }), SLIB_E_PARAM);
    mkdir(ZOLT_NETBKP_CONF, 0755);
    EXPECT_EQ(ZOLTBackupConfGetAll(&list, BACKUP_TYPE_NETBKP), -1);
    EXPECT_EQ(list, nullptr);
}

TEST(BackupConf, SetsOfOneNameAndNamesTooLongToWriteBack)
{
    // The file holds two sets named twice, a 195-character name, a 194-character name with a
    // 20000-character bkp_apps value, and an empty name. The 195-character and empty names are
    // rejected and logged, while the 194-character set reads whole. Both twice sets are kept,
    // giving 3 sets.
    writeFile(ZOLT_NETBKP_CONF, "[twice]\nssh=1\n[" + std::string(195, 'n') + "]\nssh=2\n[" +
                                    std::string(194, 'm') + "]\nbkp_apps=\"" + std::string(20000, 'v') +
                                    "\"\n[]\nssh=3\n[twice]\nssh=4\n");
    LogCapture log;
    NetSets sets(BACKUP_TYPE_NETBKP);
    ASSERT_EQ(sets.count(), 3);
    EXPECT_EQ(sets[0].iSSH, 1);
    EXPECT_EQ(strlen(sets[1].szName), 194u);
    EXPECT_EQ(strlen(sets[1].szBkpApps), 20000u);
    EXPECT_STREQ(sets[2].szName, "twice");
    EXPECT_EQ(sets[2].iSSH, 4);
    EXPECT_TRUE(log.contains(" Failed to parse section name[[" + std::string(195, 'n') + "]]"));
    EXPECT_TRUE(log.contains(" Failed to parse section name[[]]"));
}

TEST(BackupConf, DestinationTypes)
{
    // Quoted or not, internal, usb, esata, usbbkp and esatabkp map to 0 to 4. Matching is
    // case-sensitive, so USB gives -1, as does a set with no dest_type.
    writeFile(ZOLT_LOCALBKP_CONF,
              "[a]\ndest_type=internal\n[b]\ndest_type=\"usb\"\n[c]\ndest_type=esata\n[d]\ndest_type=usbbkp\n"
              "[e]\ndest_type=esatabkp\n[f]\ndest_type=USB\n[g]\n");
    LocalSets sets(BACKUP_TYPE_LOCALBKP);
    ASSERT_EQ(sets.count(), 7);
    const int expected[] = {0, 1, 2, 3, 4, -1, -1};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sets[i].iDestType, expected[i]) << sets[i].szName;
}

// The strings point at static buffers, so they stay valid after return. name is only borrowed and
// must outlive the record. The password's embedded quote checks that values are written and read
// back unchanged.
ZOLTNETBKP netRecord(const char *name)
{
    static char server[] = "nas2.example.net", pass[] = "p\"w", shares[] = "a,b", empty[] = "";
    ZOLTNETBKP r{};
    r.iLastBkpStatus = -1;
    r.iSSH = 1;
    r.iBlockBkp = 0;
    r.iIncrBkp = 12;
    r.iServerType = 1;
    r.szName = const_cast<char *>(name);
    r.szBkpServer = server;
    r.szServerPass = pass;
    r.szBkpShares = shares;
    r.szBkpIP = empty;  // the other strings are null and written as ""
    return r;
}

TEST(BackupConf, NewSetCreatesTheFileAndReadsBackWhole)
{
    const ZOLTNETBKP record = netRecord("new set");
    // A null old name adds a new set; with no file present, the file is created.
    ASSERT_EQ(ZOLTNetBkpConfSetOne(nullptr, &record), 0);
    struct stat st;
    ASSERT_EQ(stat(ZOLT_NETBKP_CONF, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // it holds the servers' passwords
    // Numbers, including negative ones, are written quoted, and a null string is written as an
    // empty quoted value.
    EXPECT_NE(net().find("\tlast_bkp_status=\"-1\"\n"), std::string::npos);
    EXPECT_NE(net().find("\tincrbkp=\"12\"\n"), std::string::npos);
    EXPECT_NE(net().find("\tbkp_module=\"\"\n"), std::string::npos);

    // Written again under its own name, it reads back the same: the file keeps its lines
    // (in whatever order the keys come), no value gains another pair of quotes.
    const std::string once = net();
    {
        // The block ends the Sets object and frees its records before net() is read again. The set
        // is rewritten under its own name from the record just read.
        NetSets sets(BACKUP_TYPE_NETBKP);
        ASSERT_EQ(sets.count(), 1);
        EXPECT_EQ(sets[0].iLastBkpStatus, -1);
        EXPECT_EQ(sets[0].iIncrBkp, 12);
        EXPECT_STREQ(sets[0].szServerPass, "p\"w");
        ASSERT_EQ(ZOLTNetBkpConfSetOne(sets[0].szName, &sets[0]), 0);
    }
    // Sorted lines are compared instead of raw text, since key order may change on a rewrite.
    EXPECT_EQ(sortedLines(net()), sortedLines(once));
}

TEST(BackupConf, RenameKeepsUncarriedKeysAndOtherSets)
{
    writeFile(ZOLT_NETBKP_CONF, kNetFile);
    const ZOLTNETBKP record = netRecord("nightly");
    // Renaming daily to nightly rewrites that section in place. Keys the record does not carry,
    // such as custom, remain, the stray first line stays first and the later sets are untouched,
    // so nightly reads back as the first set.
    ASSERT_EQ(ZOLTNetBkpConfSetOne("daily", &record), 0);
    const std::string text = net();
    EXPECT_EQ(text.find("[daily]"), std::string::npos);
    EXPECT_NE(text.find("\tcustom=\"kept\"\n"), std::string::npos);
    // 23 is the length of the stray line including its newline.
    EXPECT_EQ(text.substr(0, 23), "stray=\"before any set\"\n");
    EXPECT_NE(text.find("[empty]\n[weekly]\n\tbkp_server=\"other\"\n"), std::string::npos);
    NetSets sets(BACKUP_TYPE_NETBKP);
    ASSERT_EQ(sets.count(), 3);
    EXPECT_STREQ(sets[0].szName, "nightly");
    EXPECT_STREQ(sets[0].szBkpServer, "nas2.example.net");
    EXPECT_STREQ(sets[0].szBkpShares, "a,b");
}

TEST(BackupConf, AnOldNameWithoutSectionWritesANewSet)
{
    writeFile(ZOLT_NETBKP_CONF, "[empty]\n");
    const ZOLTNETBKP record = netRecord("gone");
    // An old name with no section falls back to adding a new set.
    ASSERT_EQ(ZOLTNetBkpConfSetOne("gone", &record), 0);
    ZOLTNETBKP update = netRecord("empty");  // a set whose section has no keys is updated in place
    update.iSSH = 0;
    ASSERT_EQ(ZOLTNetBkpConfSetOne("empty", &update), 0);
    NetSets sets(BACKUP_TYPE_NETBKP);
    ASSERT_EQ(sets.count(), 2);
    EXPECT_STREQ(sets[0].szName, "empty");
    EXPECT_EQ(sets[0].iSSH, 0);
    // gone follows empty, so the new set was appended at the end.
    EXPECT_STREQ(sets[1].szName, "gone");
}

TEST(BackupConf, RefusedWritesLeaveTheFileAsItWas)
{
    writeFile(ZOLT_NETBKP_CONF, kNetFile);
    struct Case {
        const char *oldName;
        ZOLTNETBKP record;
        const char *message;
    } cases[] = {
        {nullptr, netRecord("weekly"), "netbkp_conf_set_one:"},  // a new set of an existing name
        {"daily", netRecord("weekly"), "exists already"},         // renamed onto another set
        {nullptr, netRecord("a]b"), "Bad backup set"},
        {nullptr, netRecord(""), "Bad backup set"},
        {"daily", netRecord("x\n[evil]"), "Bad backup set"},
        {"daily", netRecord("daily"), "Bad backup set"},  // a value that would add lines
    };
    // The buffer is static because the record only points at it and is used again in the loop
    // below.
    static char injected[] = "v\n[evil]\nssh=1";
    cases[5].record.szBkpApps = injected;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record.szName);
        LogCapture log;
        EXPECT_EQ(ZOLTNetBkpConfSetOne(c.oldName, &c.record), -1);
        EXPECT_TRUE(log.contains(c.message));
        // Each refusal must leave the file byte for byte as kNetFile, so nothing may be written
        // before the checks pass.
        EXPECT_EQ(net(), kNetFile);
    }
    LogCapture log;
    // Adding weekly again fails while adding the section, and the log names the file and the
    // section.
    EXPECT_EQ(ZOLTNetBkpConfSetOne(nullptr, &cases[0].record), -1);
    EXPECT_TRUE(log.contains("ErrSLIBFileAddSection() failed!! szFile=[/etc/zoltnetbkp.conf], section=[weekly]"));
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTNetBkpConfSetOne(nullptr, nullptr), -1); }), SLIB_E_PARAM);
}

TEST(BackupConf, LocalSetRoundTrip)
{
    // The static arrays give the record writable strings that outlive the calls.
    static char id[] = "20090315083000-usb1", share[] = "usbbackup", shares[] = "public";
    ZOLTLOCALBKP record{};
    // 7 is no known destination type, so an empty dest_type is written (checked below), and it
    // reads back as -1.
    record.iDestType = 7;
    record.iIncrBkp = 1;
    record.szName = const_cast<char *>("MyBackupSet");
    record.szDestId = id;
    record.szDestShare = share;
    record.szBkpShares = shares;
    // The first set creates the file readable by all but written by its owner alone,
    // whatever the process's umask.
    const mode_t mask = umask(0);
    // An empty old name, like a null one, adds a new set.
    const int created = ZOLTLocalBkpConfSetOne("", &record);
    umask(mask);
    ASSERT_EQ(created, 0);
    struct stat st;
    ASSERT_EQ(stat(ZOLT_LOCALBKP_CONF, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_NE(local().find("\tdest_type=\"\"\n"), std::string::npos);
    record.iDestType = BKP_DEST_USBBKP;
    // With a new name and a null old name, a second set is added instead of the first being
    // renamed, so two sets read back.
    record.szName = const_cast<char *>("Renamed");
    ASSERT_EQ(ZOLTLocalBkpConfSetOne(nullptr, &record), 0);
    LocalSets sets(BACKUP_TYPE_LOCALBKP);
    ASSERT_EQ(sets.count(), 2);
    EXPECT_EQ(sets[0].iDestType, -1);
    EXPECT_EQ(sets[1].iDestType, BKP_DEST_USBBKP);
    EXPECT_EQ(sets[1].iIncrBkp, 1);
    EXPECT_STREQ(sets[1].szDestId, "20090315083000-usb1");
    // A string the record left null reads back as empty.
    EXPECT_STREQ(sets[1].szLastBkpResult, "");
}

TEST(BackupConf, AllocAndFree)
{
    SLIBSzHash *hash = PshSLIBSzHashAlloc(0);
    ASSERT_GE(SLIBSzHashSetValue(&hash, "ssh", "5"), 0);
    // An empty name and a null hash are both parameter errors.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTNetBkpConfAlloc("", hash), nullptr); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTLocalBkpConfAlloc("x", nullptr), nullptr); }), SLIB_E_PARAM);
    // Numeric fields are parsed from the hash text, so ssh "5" gives iSSH 5. The number is still
    // checked after the hash is freed.
    PZOLTNETBKP record = ZOLTNetBkpConfAlloc("x", hash);
    SLIBSzHashFree(hash);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->iSSH, 5);
    // The array is malloc'ed and handed to ZOLTBackupConfFreeAll in the same way as a list from
    // ZOLTBackupConfGetAll.
    void **list = static_cast<void **>(malloc(sizeof(void *)));
    list[0] = record;
    LogCapture log;
    ZOLTBackupConfFreeAll(list, 1, 2);  // a bad type frees nothing
    EXPECT_TRUE(log.contains("backup_conf_free_all:"));
    EXPECT_TRUE(log.contains(" Failed to free backup conf struct due to bad backup type [2]!"));
    // Freeing again with the right type releases the record.
    ZOLTBackupConfFreeAll(list, 1, BACKUP_TYPE_NETBKP);
    // A null list with a nonzero count is accepted.
    ZOLTBackupConfFreeAll(nullptr, 3, BACKUP_TYPE_NETBKP);
}

}  // namespace
