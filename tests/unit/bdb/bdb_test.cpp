// Keyed cache files: records and cursors against a model, control records, opening rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/bdb.h>
#include <zolt/error.h>
#include <zolt/sz_list.h>

#include "test_support.h"

using namespace zolt::test;

namespace {

// A handle and the two growable buffers a caller keeps, released at the end.
class Cache {
public:
    explicit Cache(const std::string &path, int fDup = 0, int flags = O_RDWR | O_CREAT)
        : db(ZOLTBDbOpen(path.c_str(), flags, fDup))
    {
    }
    ~Cache()
    {
        if (db) ZOLTBDbClose(db);
        std::free(key);
        std::free(value);
    }
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;

    int set(const std::string &k, const std::string &v) { return ZOLTBDbSet(db, k.data(), k.size(), v.data(), v.size()); }
    int del(const std::string &k) { return ZOLTBDbDelete(db, k.data(), k.size()); }
    // The value under k, or "<none>" with the error state left as the read left it.
    std::string get(const std::string &k)
    {
        if (ZOLTBDbGet(db, k.data(), k.size(), &value, &cbValue) != 0) return "<none>";
        return std::string(static_cast<char *>(value), cbValue);
    }
    // Every record a walk from first (or last) meets, with the code that ended it.
    std::vector<std::pair<std::string, std::string>> walk(bool skip, bool backwards, int *endCode = nullptr)
    {
        std::vector<std::pair<std::string, std::string>> seen;
        EXPECT_EQ(ZOLTBDbCursorSetType(db, backwards ? BDB_CURSOR_LAST : BDB_CURSOR_FIRST), 0);
        SLIBErrorSet(0);
        while (ZOLTBDbCursorGet(db, skip ? 1 : 0, &key, &cbKey, &value, &cbValue) == 0) {
            seen.emplace_back(std::string(static_cast<char *>(key), cbKey), std::string(static_cast<char *>(value), cbValue));
            EXPECT_EQ(ZOLTBDbCursorSetType(db, backwards ? BDB_CURSOR_PREV : BDB_CURSOR_NEXT), 0);
        }
        if (endCode) *endCode = SLIBErrorGet();
        return seen;
    }

    ZOLTBDB *db;
    void *key = nullptr;
    unsigned cbKey = 0;
    void *value = nullptr;
    unsigned cbValue = 0;
};

// The file as a model sees it: keys in byte order, duplicates in insertion order.
using Model = std::multimap<std::string, std::string>;

std::vector<std::pair<std::string, std::string>> modelWalk(const Model &m, bool skip, bool backwards)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &kv : m)
        if (!skip || kv.first[0] != '#') out.push_back(kv);
    if (backwards) {
        // Backwards the keys reverse; the duplicates of one key come last to first as well.
        std::reverse(out.begin(), out.end());
    }
    return out;
}

class BdbTest : public ::testing::Test {
protected:
    const std::string dir = makeTempDir();
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

// Random sets, deletes and reads on a plain and a duplicate-keys file agree with the model:
// reads, walks in both directions with and without control records, key byte order.
TEST_F(BdbTest, RecordsAndCursorsFollowTheModel)
{
    for (int fDup : {0, 1}) {
        SCOPED_TRACE(fDup);
        Cache c(path("model" + std::to_string(fDup)), fDup);
        ASSERT_NE(c.db, nullptr);
        Model model;
        std::mt19937 rng(42 + fDup);
        // Short keys over an alphabet with a control marker, a high byte and a NUL, so that
        // prefixes, signedness and embedded zeros all matter for the order.
        const std::string alphabet{'#', 'a', 'b', '\x01', '\xe9', '\0'};
        auto randomKey = [&] {
            std::string k(1 + rng() % 3, 'a');
            for (char &ch : k) ch = alphabet[rng() % alphabet.size()];
            return k;
        };
        for (int op = 0; op < 3000; ++op) {
            const std::string k = randomKey();
            switch (rng() % 4) {
            case 0:
            case 1: {
                const std::string v = "v" + std::to_string(op) + std::string(rng() % 300, 'x');
                ASSERT_EQ(c.set(k, v), 0);
                if (!fDup || k[0] == '#') model.erase(k);
                model.emplace(k, v);
                break;
            }
            case 2: {
                SLIBErrorSet(0);
                const int r = c.del(k);
                EXPECT_EQ(r, model.erase(k) > 0 ? 0 : -1);
                if (r != 0) {
                    EXPECT_EQ(SLIBErrorGet(), SLIB_E_NOTFOUND);
                }
                break;
            }
            default: {
                auto it = model.find(k);
                EXPECT_EQ(c.get(k), it == model.end() ? "<none>" : it->second) << "key " << k;
            }
            }
        }
        for (bool skip : {false, true}) {
            int end = 0;
            EXPECT_EQ(c.walk(skip, false, &end), modelWalk(model, skip, false)) << "skip " << skip;
            EXPECT_EQ(end, SLIB_E_DBEND);
            EXPECT_EQ(c.walk(skip, true, &end), modelWalk(model, skip, true)) << "skip " << skip;
            EXPECT_EQ(end, SLIB_E_DBEND);
        }
    }
}

TEST_F(BdbTest, SetRangeCursorFindsTheSmallestKeyNotBelow)
{
    Cache c(path("range"));
    for (const char *k : {"000100", "000200", "000300"}) ASSERT_EQ(c.set(k, std::string("n") + k), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"000150", "000200"}, {"000200", "000200"}, {"0", "000100"}};
    for (const auto &[probe, found] : cases) {
        ASSERT_EQ(ZOLTBDbCursorSetType(c.db, BDB_CURSOR_SET), 0);
        c.key = std::realloc(c.key, probe.size());
        std::memcpy(c.key, probe.data(), probe.size());
        c.cbKey = probe.size();
        ASSERT_EQ(ZOLTBDbCursorGet(c.db, 0, &c.key, &c.cbKey, &c.value, &c.cbValue), 0);
        EXPECT_EQ(std::string(static_cast<char *>(c.key), c.cbKey), found);
    }
    std::memcpy(c.key, "9", 1);
    c.cbKey = 1;
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbCursorGet(c.db, 0, &c.key, &c.cbKey, &c.value, &c.cbValue), -1); }),
              SLIB_E_DBEND);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbCursorGet(c.db, 1, &c.key, &c.cbKey, &c.value, &c.cbValue), -1); }),
              SLIB_E_PARAM);
}

TEST_F(BdbTest, ControlRecordsAreReplacedAndSkipped)
{
    Cache c(path("ids"), 1);
    ASSERT_NE(c.db, nullptr);
    // Only control records: a skipping walk ends at once in either direction.
    ASSERT_EQ(ZOLTBDbDeprecatedSet(c.db, 0), 0);
    ASSERT_EQ(ZOLTBDbConfSyncTimeSet(c.db, 5), 0);
    ASSERT_EQ(c.set("#CURRENT_UID", "abcd"), 0);
    int end = 0;
    EXPECT_TRUE(c.walk(true, false, &end).empty());
    EXPECT_EQ(end, SLIB_E_DBEND);
    EXPECT_TRUE(c.walk(true, true, &end).empty());
    EXPECT_EQ(end, SLIB_E_DBEND);

    // In a duplicate-keys file a control key keeps one record; an ordinary key adds one.
    ASSERT_EQ(ZOLTBDbDeprecatedSet(c.db, 1), 0);
    ASSERT_EQ(c.set("001024", "ALICE"), 0);
    ASSERT_EQ(c.set("001024", "BOB"), 0);
    const auto all = c.walk(false, false);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto &kv) { return kv.first[0] == '#'; }), 3);
    EXPECT_EQ(c.walk(true, false), (std::vector<std::pair<std::string, std::string>>{{"001024", "ALICE"}, {"001024", "BOB"}}));
    EXPECT_EQ(ZOLTBDbDeprecatedGet(c.db), 1);

    // The deprecated key is 17 bytes with its NUL; the 16 visible characters are another key.
    Cache plain(path("plain"));
    ASSERT_EQ(plain.set("#ZOLT@DEPRECATED", std::string("\1\0\0\0", 4)), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbDeprecatedGet(plain.db), -1); }), SLIB_E_NOTFOUND);
    // A control value of the wrong size is refused, not read past.
    ASSERT_EQ(plain.set(std::string(ZOLT_BDB_KEY_DEPRECATED, ZOLT_BDB_KEY_DEPRECATED_LEN), "1"), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbDeprecatedGet(plain.db), -1); }), SLIB_E_DBGET);
}

TEST_F(BdbTest, SyncTimeAndDomainStaleness)
{
    Cache c(path("times"));
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbIsNeedToRebuild(c.db, 1000), -1); }), SLIB_E_NOTFOUND);
    ASSERT_EQ(ZOLTBDbConfSyncTimeSet(c.db, 1000), 0);
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(c.db, 1000), 0);
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(c.db, 999), 1);
    EXPECT_EQ(ZOLTBDbIsNeedToRebuild(c.db, 1001), 1);

    EXPECT_EQ(ZOLTBDbDomainIsNeedToRebuild(c.db), 1);  // never loaded
    const std::string key(ZOLT_BDB_KEY_EXPIRE_TIME, ZOLT_BDB_KEY_EXPIRE_TIME_LEN);
    for (auto [age, stale] : std::vector<std::pair<int, int>>{{0, 0}, {300, 0}, {301, 1}, {-60, 1}}) {
        const int32_t loaded = static_cast<int32_t>(time(nullptr)) - age;
        ASSERT_EQ(c.set(key, std::string(reinterpret_cast<const char *>(&loaded), 4)), 0);
        EXPECT_EQ(ZOLTBDbDomainIsNeedToRebuild(c.db), stale) << "loaded " << age << " s ago";
    }
    ASSERT_EQ(ZOLTBDbDomainExpireTimeSet(c.db), 0);
    EXPECT_EQ(ZOLTBDbDomainIsNeedToRebuild(c.db), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTBDbDomainIsNeedToRebuild(nullptr), 0); }), SLIB_E_PARAM);
}

TEST_F(BdbTest, GrowableBuffersKeepTheLastRecordSize)
{
    Cache c(path("grow"));
    ASSERT_EQ(c.set("big", std::string(5000, 'b')), 0);
    ASSERT_EQ(c.set("small", "s"), 0);
    EXPECT_EQ(c.get("big").size(), 5000u);
    EXPECT_EQ(c.get("small"), "s");
    EXPECT_EQ(c.cbValue, 1u);
    EXPECT_EQ(c.get("big"), std::string(5000, 'b'));
}

TEST_F(BdbTest, ArgumentsAreChecked)
{
    Cache c(path("args"));
    void *buf = nullptr;
    unsigned cb = 0;
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbSet(c.db, "k", 1, "v", 0), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbSet(c.db, "k", 0, "v", 1), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbGet(c.db, "k", 1, nullptr, &cb), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbGet(nullptr, "k", 1, &buf, &cb), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbCursorSetType(c.db, 0), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbCursorSetType(c.db, 6), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbConfSyncTimeSet(nullptr, 1), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbClose(nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTBDbOpen("", O_RDWR, 0), nullptr); }), SLIB_E_PARAM);
    EXPECT_EQ(c.db->cursorType, unsigned{BDB_CURSOR_NEXT});
}

// What lies at a cache path decides whether it is opened: only a B-tree file of root or the
// caller that nobody else can write; a planted link or file is refused and left as it is.
TEST_F(BdbTest, OpenRefusesWhatCannotBeTrusted)
{
    const std::string victim = path("victim");
    writeFile(victim, "precious");
    ASSERT_EQ(symlink(victim.c_str(), path("link").c_str()), 0);
    writeFile(path("foreign"), "not a b-tree file at all, just text that is long enough");
    mkdir(path("dir").c_str(), 0755);
    { Cache made(path("other")); }
    ASSERT_EQ(chown(path("other").c_str(), 4242, 4242), 0);
    { Cache made(path("shared")); }
    chmod(path("shared").c_str(), 0666);

    const std::vector<std::pair<std::string, int>> cases = {
        {"absent", SLIB_E_NOFILE}, {"link", SLIB_E_ACCESS},  {"foreign", SLIB_E_INVAL},
        {"dir", SLIB_E_OPEN},      {"other", SLIB_E_ACCESS}, {"shared", SLIB_E_ACCESS}};
    for (const auto &[name, code] : cases) {
        for (int flags : {O_RDWR, O_RDWR | O_CREAT}) {
            if (name == "absent" && flags != O_RDWR) continue;
            ZOLTBDB *db = nullptr;
            EXPECT_EQ(codeOf([&] { db = ZOLTBDbOpen(path(name).c_str(), flags, 0); }), code) << name;
            EXPECT_EQ(db, nullptr) << name;
        }
    }
    EXPECT_EQ(readFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(BdbTest, CreatedFilesBelongToTheCallerWithMode0644)
{
    const mode_t old = umask(0);
    Cache c(path("new"));
    umask(old);
    ASSERT_NE(c.db, nullptr);
    struct stat st;
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(listDir(dir), std::vector<std::string>{"new"});  // nothing left of the making
}

// A string list stored as a cache value comes back equal wherever the record is loaded,
// and a damaged record is refused before anything in it is used.
TEST_F(BdbTest, StoredStringListsRoundTripAndDamageIsRefused)
{
    SLIBSzList *list = PslSLIBSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> items = {"Global", "workgroup = HOME", "", std::string(700, 'w'), "dos charset = CP437"};
    for (const std::string &item : items) ASSERT_GE(SLIBSzListPush(&list, item.c_str()), 0);
    Cache c(path("lists"));
    ASSERT_EQ(ZOLTListDBSet(c.db, "Global", list), 0);
    const std::string stored = c.get(std::string("#GLOBAL", 8));
    ASSERT_EQ(stored.size(), static_cast<size_t>(list->cbAlloc));
    SLIBSzListFree(list);

    std::string shifted = "x" + stored;  // loaded at an odd address
    SLIBSzList *back = ZOLTListDBUnpack(shifted.data() + 1, static_cast<int>(stored.size()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->nItem, static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(SzSLIBSzListGet(back, static_cast<int>(i)), items[i]);
    EXPECT_GE(SLIBSzListPush(&back, "usable afterwards"), 0);  // a list of its own, free to grow
    SLIBSzListFree(back);

    auto with = [&](size_t at, uint32_t word) {
        std::string damaged = stored;
        std::memcpy(damaged.data() + at, &word, 4);
        return damaged;
    };
    const uint32_t size = static_cast<uint32_t>(stored.size());
    const std::vector<std::pair<const char *, std::string>> damages = {
        {"cut short", stored.substr(0, stored.size() - 4)},
        {"header only in part", stored.substr(0, 20)},
        {"item count beyond the block", with(4, size)},
        {"negative item count", with(4, 0xFFFFFFFF)},
        {"item offset past the end", with(24, size + 100)},
        {"item offset inside the slots", with(24, 24)},
        {"string area past the end", with(16, size + 1)},
        {"free space out of step", with(8, 1)},
        {"empty string out of place", with(20, 30)},
        {"unknown sort mode", with(12, 7)},
    };
    for (const auto &[what, record] : damages) {
        SLIBSzList *got = nullptr;
        EXPECT_EQ(codeOf([&] { got = ZOLTListDBUnpack(record.data(), static_cast<int>(record.size())); }), SLIB_E_PARAM)
            << what;
        EXPECT_EQ(got, nullptr) << what;
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTListDBUnpack(nullptr, 100), nullptr); }), SLIB_E_PARAM);
    SLIBSzList *small = PslSLIBSzListAlloc(512);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTListDBPack(small, small->cbAlloc - 1), nullptr); }), SLIB_E_PARAM);
    SLIBSzListFree(small);
}

}  // namespace
