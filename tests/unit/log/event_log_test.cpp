// Event log rings: the configuration and its defaults, the record layout, wrapping and
// shrinking checked byte for byte against a small model of the ring, damaged rings, and
// writers in several processes while the ring is shrunk.
#include <endian.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/event_log.h>

#include "account_fixture.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

const std::string kConn = "/var/log/zoltconn.log";

uint32_t be32At(const std::string &bytes, size_t at)
{
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return be32toh(v);
}
uint16_t be16At(const std::string &bytes, size_t at)
{
    uint16_t v;
    memcpy(&v, bytes.data() + at, 2);
    return be16toh(v);
}

// A decoded event record.
struct Event {
    uint16_t level;
    uint32_t time, code;
    std::string program, user, texts[4];
};

Event decode(const std::string &ring, size_t at)
{
    Event e;
    e.level = be16At(ring, at + 2);
    e.time = be32At(ring, at + 4);
    e.code = be32At(ring, at + 12);
    size_t pos = at + 24;
    auto take = [&](size_t len) {
        std::string s = ring.substr(pos, len);
        pos += len;
        return s;
    };
    e.program = take(be16At(ring, at + 8));
    e.user = take(be16At(ring, at + 10));
    for (int i = 0; i < 4; ++i) e.texts[i] = take(be16At(ring, at + 16 + 2 * i));
    EXPECT_EQ(pos - at, be16At(ring, at));
    return e;
}

// Records in ring order, following the wrap.
std::vector<Event> liveEvents(const std::string &ring)
{
    std::vector<Event> events;
    uint32_t head = be32At(ring, 8), tail = be32At(ring, 12);
    auto walk = [&](uint32_t from, uint32_t end) {
        while (from < end && from + 2 <= ring.size() && be16At(ring, from) != 0) {
            events.push_back(decode(ring, from));
            from += be16At(ring, from);
        }
    };
    if (tail >= head) walk(head, tail);
    else {
        walk(head, static_cast<uint32_t>(ring.size()));
        walk(16, tail);
    }
    return events;
}

// An independent model of the ring: the live records as two runs (above the wrap and
// from 16 on), the file image, and which image bytes hold a record's time stamp.
class RingModel {
public:
    explicit RingModel(uint32_t max) : max_(max) { image_.assign(16, '\0'); timeByte_.assign(16, false); store(); }

    void put(uint32_t length)
    {
        if (tail_ < head_) {  // wrapped: make room between tail and head
            while (head_ - tail_ <= length) {
                if (upper_.empty()) {
                    head_ = 16;
                    break;
                }
                head_ += upper_.front();
                upper_.pop_front();
            }
        }
        if (tail_ >= head_ && tail_ + 2 + length > max_) {
            if (tail_ + 2 <= max_) write(tail_, std::string(2, '\0'), false);
            uint64_t dropped = 0;
            while (dropped <= length) {
                if (run_.empty()) {
                    head_ = 16;
                    break;
                }
                dropped += run_.front();
                head_ += run_.front();
                run_.pop_front();
            }
            upper_ = run_;
            run_.clear();
            tail_ = 16;
        }
        std::string record(length, 'r');
        record[0] = static_cast<char>(length >> 8);
        record[1] = static_cast<char>(length);
        write(tail_, record, true);
        run_.push_back(length);
        tail_ += length;
        store();
    }

    // What a shrink by excess leaves: the newest records, those up to 255 bytes only.
    void shrink(uint64_t excess, const std::string &before)
    {
        std::vector<std::pair<uint32_t, uint32_t>> order;  // offset, length in the old image
        uint32_t at = head_;
        if (tail_ < head_) {
            for (uint32_t l : upper_) order.push_back({at, l}), at += l;
            at = 16;
        }
        for (uint32_t l : run_) order.push_back({at, l}), at += l;
        uint64_t skipped = 0;
        size_t first = 0;
        while (first < order.size() && skipped < excess) skipped += order[first++].second;
        image_.assign(16, '\0');
        timeByte_.assign(16, false);
        run_.clear();
        upper_.clear();
        head_ = tail_ = 16;
        for (size_t i = first; i < order.size(); ++i) {
            if (order[i].second > 255) continue;
            write(tail_, before.substr(order[i].first, order[i].second), true);
            run_.push_back(order[i].second);
            tail_ += order[i].second;
        }
        store();
    }

    // The file with the time stamps taken from the model's point of view: equal when
    // every other byte is.
    void expectMatches(const std::string &file) const
    {
        ASSERT_EQ(file.size(), image_.size());
        std::string masked = file, expected = image_;
        for (size_t i = 0; i < file.size(); ++i)
            if (timeByte_[i]) masked[i] = expected[i] = 0;
        EXPECT_EQ(masked.substr(0, 16), expected.substr(0, 16)) << "header";
        EXPECT_EQ(masked, expected);
    }

    uint32_t head() const { return head_; }
    uint32_t tail() const { return tail_; }
    void adopt(const std::string &file, size_t at, uint32_t length)
    {
        // The bytes the library wrote after the record's length (level, time, code, names
        // and texts) go into the image; the length and the position are the model's.
        image_.replace(at + 2, length - 2, file.substr(at + 2, length - 2));
    }

private:
    void write(uint32_t at, const std::string &bytes, bool record)
    {
        if (image_.size() < at + bytes.size()) {
            image_.resize(at + bytes.size(), '\0');
            timeByte_.resize(at + bytes.size(), false);
        }
        image_.replace(at, bytes.size(), bytes);
        for (size_t i = 0; i < bytes.size(); ++i) timeByte_[at + i] = record && i >= 4 && i < 8;
    }
    void store()
    {
        auto be = [](uint32_t v) {
            std::string s(4, '\0');
            for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
            return s;
        };
        image_.replace(0, 16, std::string("ZOLT") + be(0) + be(head_) + be(tail_));
    }

    uint32_t max_;
    std::string image_;
    std::vector<bool> timeByte_;
    std::deque<uint32_t> upper_, run_;
    uint32_t head_ = 16, tail_ = 16;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mkdir("/var/log", 0755);
        setenv("USERNAME", "u", 1);
    }
    void setConnSize(int size)
    {
        writeFile(ZOLT_LOG_CONF, "connlogfilesize_MAX\t=\t\"" + std::to_string(size) + "\"\n");
    }
    // Writes one class-3 event whose record is exactly length bytes long.
    void putEvent(uint32_t length, RingModel &model)
    {
        const uint32_t fixed = 24 + static_cast<uint32_t>(strlen(program_invocation_short_name)) + 1;
        ASSERT_GE(length, fixed);
        const std::string text(length - fixed, 'x');
        ASSERT_EQ(ZOLTLogSet(3, 1, 0x11800E02, text.empty() ? nullptr : text.c_str(), nullptr, nullptr, nullptr), 0);
        model.put(length);
        const std::string file = readFile(kConn);
        model.adopt(file, be32At(file, 12) - length, length);
        model.expectMatches(file);
    }
};

TEST_F(EventLogTest, FirstEventCreatesConfigurationAndRing)
{
    unsetenv("USERNAME");
    installAccounts();  // the effective user is looked up in the user database
    const uint32_t before = static_cast<uint32_t>(time(nullptr));
    ASSERT_EQ(ZOLTLogSet(3, 1, 0x11800E02, nullptr, "", "a", nullptr), 0);
    EXPECT_EQ(readFile(ZOLT_LOG_CONF),
              "syslogfile\t=\t\"/var/log/zoltsys.log\"\nsyslogfilesize_MAX\t=\t\"65536\"\n"
              "manlogfile\t=\t\"/var/log/zoltman1.log\"\nmanlogfilesize_MAX\t=\t\"65536\"\n"
              "connlogfile\t=\t\"/var/log/zoltconn.log\"\nconnlogfilesize_MAX\t=\t\"65536\"\n"
              "bkplogfile\t=\t\"/var/log/zoltbackup.log\"\nbkplogfilesize_MAX\t=\t\"65536\"\n"
              "copylogfile\t=\t\"/var/log/zoltcopy.log\"\ncopylogfilesize_MAX\t=\t\"65536\"\n"
              "netbkplogfile\t=\t\"/var/log/zoltnetbkp.log\"\nnetbkplogfilesize_MAX\t=\t\"65536\"\n"
              "surlogfile\t=\t\"/var/log/zoltsur.log\"\nsurlogfilesize_MAX\t=\t\"65536\"\n");
    const std::string ring = readFile(kConn);
    const std::string program = program_invocation_short_name;
    const uint32_t length = 24 + static_cast<uint32_t>(program.size()) + 5 + 2;  // "admin", " ", "a"
    ASSERT_EQ(ring.size(), 16 + length);
    EXPECT_EQ(ring.substr(0, 8), std::string("ZOLT\0\0\0\0", 8));
    EXPECT_EQ(be32At(ring, 8), 16u);
    EXPECT_EQ(be32At(ring, 12), 16 + length);
    const Event e = decode(ring, 16);
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.code, 0x11800E02u);
    EXPECT_GE(e.time, before);
    EXPECT_LE(e.time, static_cast<uint32_t>(time(nullptr)));
    EXPECT_EQ(e.program, program);
    EXPECT_EQ(e.user, geteuid() == 0 ? "admin" : "");
    EXPECT_EQ(e.texts[0], "");
    EXPECT_EQ(e.texts[1], " ");
    EXPECT_EQ(e.texts[2], "a");
    EXPECT_EQ(e.texts[3], "");
    struct stat st;
    ASSERT_EQ(stat(kConn.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventLogTest, RecordedUserFollowsARenameOfTheEffectiveUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "the effective user must be root";
    unsetenv("USERNAME");
    installAccounts();
    ASSERT_EQ(ZOLTLogSet(3, 1, 0x11800E02, "a", nullptr, nullptr, nullptr), 0);
    // The same process, once the password file names user 0 otherwise.
    writeFile("/etc/passwd", "keeper" + kPasswd.substr(4));
    writeFile("/etc/shadow", "keeper" + kShadow.substr(4), 0600);
    ASSERT_EQ(ZOLTLogSet(3, 1, 0x11800E02, "b", nullptr, nullptr, nullptr), 0);
    const std::vector<Event> events = liveEvents(readFile(kConn));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].user, "admin");
    EXPECT_EQ(events[1].user, "keeper");
}

TEST_F(EventLogTest, ClassesWithoutLogWriteNothing)
{
    for (int logClass : {0, 4, 9}) {
        LogCapture log;
        EXPECT_EQ(ZOLTLogSet(logClass, 1, 1, "t", nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(log.contains("logclass error!"), logClass != 4) << logClass;
    }
    EXPECT_EQ(listDir("/var/log"), std::vector<std::string>{});
    EXPECT_FALSE(fileExists(ZOLT_LOG_CONF));
}

TEST_F(EventLogTest, ConfiguredFileAndSizeAreUsed)
{
    writeFile(ZOLT_LOG_CONF, "bkplogfile\t=\t\"/var/log/mine.log\"\nbkplogfilesize_MAX\t=\t\"100\"\n");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ZOLTLogSet(5, 2, 7, "abcdefgh", nullptr, nullptr, nullptr), 0);
    const std::string ring = readFile("/var/log/mine.log");
    EXPECT_LE(ring.size(), 100u);
    EXPECT_FALSE(fileExists("/var/log/zoltbackup.log"));
}

// The configuration is read again whenever it changes, however it is changed: rewritten in
// place, replaced by rename (also while another name links the old file), or removed.
TEST_F(EventLogTest, EveryChangeOfTheConfigurationTakesEffectAtTheNextEvent)
{
    auto eventGoesTo = [](const char *file) {
        unlink(file);
        EXPECT_EQ(ZOLTLogSet(5, 2, 7, "abcdefgh", nullptr, nullptr, nullptr), 0);
        return fileExists(file);
    };
    const std::string replacement = std::string(ZOLT_LOG_CONF) + ".new";
    auto replaceWith = [&](const std::string &content) {
        writeFile(replacement, content);
        ASSERT_EQ(rename(replacement.c_str(), ZOLT_LOG_CONF), 0);
    };
    writeFile(ZOLT_LOG_CONF, "bkplogfile\t=\t\"/var/log/one.log\"\n");
    EXPECT_TRUE(eventGoesTo("/var/log/one.log"));
    EXPECT_TRUE(eventGoesTo("/var/log/one.log"));
    writeFile(ZOLT_LOG_CONF, "bkplogfile\t=\t\"/var/log/two.log\"\n");
    EXPECT_TRUE(eventGoesTo("/var/log/two.log"));
    replaceWith("bkplogfile\t=\t\"/var/log/one.log\"\n");
    EXPECT_TRUE(eventGoesTo("/var/log/one.log"));
    const std::string other = std::string(ZOLT_LOG_CONF) + ".link";
    ASSERT_EQ(link(ZOLT_LOG_CONF, other.c_str()), 0);
    replaceWith("bkplogfile\t=\t\"/var/log/two.log\"\n");
    EXPECT_TRUE(eventGoesTo("/var/log/two.log"));
    unlink(other.c_str());
    unlink(ZOLT_LOG_CONF);
    EXPECT_TRUE(eventGoesTo("/var/log/zoltbackup.log"));
    EXPECT_TRUE(fileExists(ZOLT_LOG_CONF));  // made again with its defaults
}

TEST_F(EventLogTest, WrapDropsTheOldestRecords)
{
    // A ring of 100 bytes with records of 40: the third wraps, the fourth follows the
    // marker back to 16.
    setConnSize(100);
    RingModel model(100);
    putEvent(40, model);
    putEvent(40, model);
    EXPECT_EQ(model.tail(), 96u);
    putEvent(40, model);
    EXPECT_EQ(model.head(), 96u);
    EXPECT_EQ(model.tail(), 56u);
    putEvent(40, model);
    EXPECT_EQ(model.head(), 16u);
    EXPECT_EQ(model.tail(), 96u);
}

TEST_F(EventLogTest, RandomRecordsMatchTheModel)
{
    for (uint32_t max : {200u, 1000u}) {
        SCOPED_TRACE(max);
        unlink(kConn.c_str());
        setConnSize(static_cast<int>(max));
        RingModel model(max);
        unsigned seed = max;
        for (int i = 0; i < 300; ++i) {
            putEvent(40 + rand_r(&seed) % (max / 2 - 40), model);
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
}

TEST_F(EventLogTest, LowerSizeShrinksBeforeTheNextEvent)
{
    setConnSize(2000);
    RingModel model(2000);
    unsigned seed = 7;
    for (int i = 0; i < 80; ++i) putEvent(40 + rand_r(&seed) % 300, model);  // wrapped, some over 255 bytes
    ASSERT_FALSE(HasFailure());
    const std::string before = readFile(kConn);
    setConnSize(700);
    model.shrink(before.size() - 700, before);
    putEvent(60, model);
    EXPECT_LE(readFile(kConn).size(), 700u);
}

TEST_F(EventLogTest, ChangeSizeOnMissingOrSmallFileDoesNothing)
{
    LogCapture log;
    EXPECT_EQ(ZOLTLogChangeSize(10, 3), 0);
    EXPECT_TRUE(log.contains("ZOLTLogChangeSize : logfile /var/log/zoltconn.log not existed"));
    writeFile(kConn, std::string("ZOLT\0\0\0\0\0\0\0\x10\0\0\0\x10", 16));
    EXPECT_EQ(ZOLTLogChangeSize(16, 3), 0);
    EXPECT_EQ(readFile(kConn).size(), 16u);
}

TEST_F(EventLogTest, DamagedRingsAreResetOrRefused)
{
    setConnSize(1000);
    const std::string program = program_invocation_short_name;
    const uint32_t length = 24 + static_cast<uint32_t>(program.size()) + 1 + 3;
    struct Case {
        const char *what;
        std::string file;
        int result;
    } cases[] = {
        {"empty file", "", 0},
        {"truncated header", "ZOLT\0\0", 0},
        {"wrong magic", std::string("ZOLX\0\0\0\0\0\0\0\x10\0\0\0\x10", 16), 0},
        {"tail beyond the file", std::string("ZOLT\0\0\0\0\0\0\0\x10\0\0\x10\0", 16), 0},
        {"head below the header", std::string("ZOLT\0\0\0\0\0\0\0\x02\0\0\0\x10", 16), 0},
        {"zero length where a record must be", std::string("ZOLT\0\0\0\0\0\0\0\x10\0\0\x03\xe0", 16) + std::string(1000 - 16, '\0'), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(kConn, c.file);
        EXPECT_EQ(ZOLTLogSet(3, 1, 1, "abc", nullptr, nullptr, nullptr), c.result);
        const std::string ring = readFile(kConn);
        EXPECT_EQ(be32At(ring, 8), 16u);
        EXPECT_EQ(be32At(ring, 12), 16 + length);
        ASSERT_EQ(liveEvents(ring).size(), 1u);
        EXPECT_EQ(liveEvents(ring)[0].texts[0], "abc");
    }
}

// A record length that no record can have, at the head or further on, makes the next
// writer start the ring afresh (and say so); every later event is logged.
TEST_F(EventLogTest, UnreadableRecordLengthsResetTheRing)
{
    setConnSize(1000);
    struct Case {
        const char *what;
        size_t record;  // which record gets the length, from the head
        uint16_t length;
    } cases[] = {{"5 at the head", 0, 5}, {"0xFFFF at the head", 0, 0xFFFF}, {"5 in the second record", 1, 5},
                 {"0xFFFF in the second record", 1, 0xFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(kConn.c_str());
        for (int i = 0; i < 10; ++i) ASSERT_EQ(ZOLTLogSet(3, 1, 1, "before", nullptr, nullptr, nullptr), 0);
        std::string ring = readFile(kConn);
        uint32_t at = be32At(ring, 8);
        for (size_t i = 0; i < c.record; ++i) at += be16At(ring, at);
        const uint16_t bad = htobe16(c.length);
        memcpy(ring.data() + at, &bad, sizeof bad);
        writeFile(kConn, ring);
        LogCapture log;
        for (int i = 0; i < 40; ++i) ASSERT_EQ(ZOLTLogSet(3, 1, 1, "after", nullptr, nullptr, nullptr), 0) << i;
        EXPECT_TRUE(log.contains("the ring is reset"));
        const std::vector<Event> events = liveEvents(readFile(kConn));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().texts[0], "after");
    }
}

TEST_F(EventLogTest, RecordLargerThanTheRingIsRefused)
{
    setConnSize(100);
    const std::string text(200, 'x');
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTLogSet(3, 1, 1, text.c_str(), nullptr, nullptr, nullptr), -1); }), SLIB_E_PARAM);
}

TEST_F(EventLogTest, WritersInSeveralProcessesLoseNoEventWhileTheRingShrinks)
{
    setConnSize(65536);
    constexpr int kWriters = 4, kEvents = 50;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(startChild([w] {
            for (int i = 0; i < kEvents; ++i) {
                const std::string tag = std::to_string(w) + ":" + std::to_string(i);
                if (ZOLTLogSet(3, 1, 1, tag.c_str(), nullptr, nullptr, nullptr) != 0) return 1;
                usleep(500);
            }
            return 0;
        }));
    }
    // Drops a record or two whenever the ring has grown, until the writers are done;
    // exits with the number of shrinks.
    const std::string done = "/tmp/writers.done";
    const pid_t shrinker = startChild([&] {
        int shrinks = 0;
        off_t last = 0;
        while (!fileExists(done)) {
            struct stat st;
            if (stat(kConn.c_str(), &st) == 0 && st.st_size > last + 100) {
                if (ZOLTLogChangeSize(static_cast<int>(st.st_size) - 60, 3) != 0) return 255;
                last = st.st_size - 60;
                ++shrinks;
            }
            usleep(100);
        }
        return std::min(shrinks, 254);
    });
    for (pid_t child : writers) EXPECT_EQ(waitChild(child), 0);
    writeFile(done, "");
    const int shrinks = waitChild(shrinker);
    EXPECT_GT(shrinks, 5);
    EXPECT_LT(shrinks, 255);

    // Shrinks drop the oldest events only: each writer's events left are its newest ones,
    // without a gap (a writer that finished early may have none left).
    std::map<int, std::vector<int>> seen;
    EXPECT_FALSE(liveEvents(readFile(kConn)).empty());
    for (const Event &e : liveEvents(readFile(kConn))) {
        const size_t colon = e.texts[0].find(':');
        seen[std::stoi(e.texts[0].substr(0, colon))].push_back(std::stoi(e.texts[0].substr(colon + 1)));
    }
    for (int w = 0; w < kWriters; ++w) {
        SCOPED_TRACE(w);
        const std::vector<int> &events = seen[w];
        if (events.empty()) continue;
        EXPECT_EQ(events.back(), kEvents - 1);
        for (size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], events[i - 1] + 1);
    }
}

// A process keeps its ring open between events. Children forked after the parent's first
// event, and threads of the parent, write at the same time as the parent; then the ring
// is removed and written again. Every event must be in the ring once: a child that locked
// through the descriptor it inherited would share the parent's lock and overwrite its
// records, two threads sharing one would do the same, and an event written through the
// descriptor of a removed ring would be lost.
TEST_F(EventLogTest, KeptRingsAreNeverSharedAndFollowTheFileAtThePath)
{
    setConnSize(1 << 20);
    ASSERT_EQ(ZOLTLogSet(3, 1, 1, "p:first", nullptr, nullptr, nullptr), 0);
    constexpr int kChildren = 2, kThreads = 2, kEvents = 600;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // Every writer starts once the last one exists.
    const auto writeEvents = [&gate](const std::string &who) {
        char go;
        if (read(gate[0], &go, 1) != 1) return 2;
        for (int i = 0; i < kEvents; ++i) {
            const std::string tag = who + ":" + std::to_string(i);
            if (ZOLTLogSet(3, 1, 1, tag.c_str(), nullptr, nullptr, nullptr) != 0) return 1;
        }
        return 0;
    };
    std::vector<pid_t> children;  // forked before any thread exists
    for (int c = 0; c < kChildren; ++c) children.push_back(startChild([&, c] { return writeEvents("c" + std::to_string(c)); }));
    std::vector<std::thread> threads;
    std::vector<int> results(kThreads, -1);
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { results[t] = writeEvents("t" + std::to_string(t)); });
    ASSERT_EQ(write(gate[1], std::string(kChildren + kThreads, 'g').data(), kChildren + kThreads), kChildren + kThreads);
    for (std::thread &thread : threads) thread.join();
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);
    EXPECT_EQ(results, std::vector<int>(kThreads, 0));
    close(gate[0]);
    close(gate[1]);

    std::multiset<std::string> tags;
    for (const Event &e : liveEvents(readFile(kConn))) tags.insert(e.texts[0]);
    EXPECT_EQ(tags.size(), 1u + (kChildren + kThreads) * kEvents);
    for (const std::string who : {"c0", "c1", "t0", "t1"}) {
        for (int i = 0; i < kEvents; ++i) EXPECT_EQ(tags.count(who + ":" + std::to_string(i)), 1u) << who << i;
    }

    ASSERT_EQ(unlink(kConn.c_str()), 0);
    ASSERT_EQ(ZOLTLogSet(3, 1, 1, "p:after", nullptr, nullptr, nullptr), 0);
    const std::vector<Event> after = liveEvents(readFile(kConn));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].texts[0], "p:after");
}

// A process that gives up root after an event cannot write the root-only ring through the
// descriptor kept from before: its next event fails as an open of the ring would (after
// the ten seconds every ring open is retried for).
TEST_F(EventLogTest, AProcessThatBecameAnotherUserDoesNotWriteThroughTheKeptRing)
{
    const pid_t child = startChild([] {
        if (ZOLTLogSet(3, 1, 1, "as root", nullptr, nullptr, nullptr) != 0) return 1;
        if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
        return ZOLTLogSet(3, 1, 1, "as nobody", nullptr, nullptr, nullptr) == -1 ? 0 : 3;
    });
    EXPECT_EQ(waitChild(child), 0);
    const std::vector<Event> events = liveEvents(readFile(kConn));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].texts[0], "as root");
}

// The descriptor of the kept ring is closed behind the library's back and its number goes
// to another file: the next event must leave that file alone and still reach the ring.
TEST_F(EventLogTest, AKeptRingWhoseDescriptorWasTakenIsOpenedAgain)
{
    ASSERT_EQ(ZOLTLogSet(3, 1, 1, "first", nullptr, nullptr, nullptr), 0);
    int kept = -1;
    for (int fd = 3; fd < 1024 && kept < 0; ++fd) {
        char target[256];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == kConn) kept = fd;
    }
    ASSERT_GE(kept, 0);
    const std::string other = "/tmp/other-file";
    writeFile(other, std::string(64, 'o'));
    const int opened = open(other.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    const int taken = dup2(opened, kept);  // closes the ring's descriptor, its number now names the other file
    ASSERT_EQ(taken, kept);
    close(opened);

    ASSERT_EQ(ZOLTLogSet(3, 1, 1, "second", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(readFile(other), std::string(64, 'o'));
    const std::vector<Event> events = liveEvents(readFile(kConn));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].texts[0], "second");
    close(taken);
}

TEST(EventLogHelpers, WriteByteReportsFailedWrites)
{
    LogCapture log;
    EXPECT_EQ(ZOLTLogWriteByte(-1, "ab", 2), -1);
    EXPECT_TRUE(log.contains("ZOLTLogWriteByte(): write() error!, input count is [2]"));
}

}  // namespace
