/*
 * Tests writing the download settings record into the shared settings file and signalling the
 * scheduler. info() builds a record whose numbers all differ, and kWritten is the exact text
 * written for info(100), so a swapped key or value fails one comparison. Each test calls
 * ZOLTDownStovernInfoSet and checks the file text, values reread with SLIBFileGetKeyValue, and the
 * signals a DaemonStandIn records through the scheduler pid file. Most also check that the
 * settings lock is free afterwards. Child processes from startChild hold the lock or write
 * concurrently, to test waiting and lost updates.
 */
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/download.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>

#include "service_support.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

// A record whose numbers tell the fields apart: field i holds base + i.
ZOLTDOWNSTOVERNINFO info(int base = 100)
{
    // Field 0 is iUlRate, so info(100) runs from ul rate 100 to iNzbNumConn 121 across the 22
    // fields. Note that the seeding ratio (104) is written after the interval (105).
    ZOLTDOWNSTOVERNINFO in{};
    int32_t *numbers[] = {&in.iUlRate, &in.iDlRate, &in.iStartPort, &in.iEndPort, &in.iSeedingRatio,
                          &in.iSeedingInterval, &in.iDhtPort, &in.iBtMaxPeers, &in.iMaxTasks, &in.iAmuleUlRate,
                          &in.iAmuleDlRate, &in.iAmuleTcpPort, &in.iAmuleUdpPort, &in.iAmuleMaxConn,
                          &in.iAmuleAutoConnect, &in.iAmuleEnableObfuscation, &in.iAmuleOutgoingObfuscation,
                          &in.iAmuleOnlyObfuscation, &in.iAmuleAutoUpdateServer, &in.iFtpMax,
                          &in.iEmailNotification, &in.iNzbNumConn};
    for (size_t i = 0; i < std::size(numbers); ++i) *numbers[i] = base + static_cast<int>(i);
    in.iEnabled = 1;
    in.iPortMapEnabled = 0;
    // A flag of 7 is written as yes, not just a flag of 1.
    in.iEnableDht = 7;
    in.iEnableAmule = 0;
    in.iFtpMaxEnable = 1;
    in.iNzbAuth = 0;
    in.iOrder = 1;
    // 2 is written as always and 0 as disable (see below), while 3 and -1 are refused.
    in.iBtEncrypt = 2;
    in.usNzbPort = 65535;
    strcpy(in.szWhen, "0-8,20-24");
    strcpy(in.szRapidshareUser, "rs user");
    // The quote and '=' are written as they are, between the outer quotes.
    strcpy(in.szRapidsharePassword, "p\"w=1");
    strcpy(in.szNzbServer, "news.example.net");
    strcpy(in.szNzbUser, "nzb");
    strcpy(in.szNzbPassword, "");
    return in;
}

// The lines ZOLTDownStovernInfoSet writes for info(100), in their order.
const char kWritten[] =
    "download_enabled=\"yes\"\n"
    "download_order=\"user\"\n"
    "download_when=\"0-8,20-24\"\n"
    "download_ul_rate=\"100\"\n"
    "download_dl_rate=\"101\"\n"
    "download_start_port=\"102\"\n"
    "download_end_port=\"103\"\n"
    "download_port_map_enabled=\"no\"\n"
    "download_seeding_interval=\"105\"\n"
    "download_seeding_ratio=\"104\"\n"
    "download_enable_dht=\"yes\"\n"
    "download_dhtport=\"106\"\n"
    "download_btencrypt=\"always\"\n"
    "download_btmaxpeers=\"107\"\n"
    "download_enable_amule=\"no\"\n"
    "download_amule_ul_rate=\"109\"\n"
    "download_amule_dl_rate=\"110\"\n"
    "download_amule_tcp_port=\"111\"\n"
    "download_amule_udp_port=\"112\"\n"
    "download_amule_max_conn=\"113\"\n"
    "download_amule_auto_connect=\"114\"\n"
    "download_amule_enable_obfuscation=\"115\"\n"
    "download_amule_outgoing_obfuscation=\"116\"\n"
    "download_amule_only_obfuscation=\"117\"\n"
    "download_amule_auto_update_server=\"118\"\n"
    "download_maxtasks=\"108\"\n"
    "download_nzb_server=\"news.example.net\"\n"
    "download_nzb_port=\"65535\"\n"
    "download_nzb_auth=\"no\"\n"
    "download_nzb_user=\"nzb\"\n"
    "download_nzb_password=\"\"\n"
    "download_nzb_numconn=\"121\"\n"
    "download_ftpmax_enable=\"yes\"\n"
    "download_ftpmax=\"119\"\n"
    "download_email_notification=\"120\"\n"
    "download_rapidshare_user=\"rs user\"\n"
    "download_rapidshare_password=\"p\"w=1\"\n";

std::string settings() { return readFile(SLIB_ZOLTINFO_CONF); }

// Reads a key back through the library's own parser, giving "(absent)" unless the call returns a
// positive count.
std::string valueOf(const char *key)
{
    char value[128] = {};
    return SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, key, value, sizeof value, 0) > 0 ? value : "(absent)";
}

TEST(DownloadSettings, WritesEveryKeyInItsOrderAndSignalsTheScheduler)
{
    DaemonStandIn scheduler(ZOLT_SCHEDULER_COMMAND, ZOLT_SCHEDULER_PID_FILE);
    const ZOLTDOWNSTOVERNINFO in = info();
    ASSERT_EQ(ZOLTDownStovernInfoSet(&in), 0);
    EXPECT_EQ(settings(), kWritten);
    // The password reads back whole, inner quote included.
    EXPECT_EQ(valueOf("download_rapidshare_password"), "p\"w=1");
    // One write sends the scheduler exactly one SIGHUP.
    EXPECT_EQ(scheduler.received(), std::vector<int>{SIGHUP});
    // The settings lock must be free after the call, as checked from another process.
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));
}

TEST(DownloadSettings, ReplacesKeysInPlaceAndKeepsEveryOtherLine)
{
    // The file has a key with blanks around '=', download_enabled twice, and no final newline.
    writeFile(SLIB_ZOLTINFO_CONF,
              "# settings\n"
              "hostname=\"appliance\"\n"
              "download_dl_rate = \"5\"\n"
              "download_enabled=\"no\"\n"
              "ftplowport=\"55536\"\n"
              "download_enabled=\"no\"\n"
              "last=\"x\"");
    ZOLTDOWNSTOVERNINFO in = info();
    in.iOrder = 2;
    in.iBtEncrypt = 0;
    ASSERT_EQ(ZOLTDownStovernInfoSet(&in), 0);
    const std::string text = settings();
    // Existing keys are replaced in place, keeping the blank before '=' and dropping the one after
    // it. The second download_enabled line is removed, the last line gains a newline, and missing
    // keys are appended in kWritten order, skipping those already present.
    const std::string kept =
        "# settings\n"
        "hostname=\"appliance\"\n"
        "download_dl_rate =\"101\"\n"
        "download_enabled=\"yes\"\n"
        "ftplowport=\"55536\"\n"
        "last=\"x\"\n"
        "download_order=\"request\"\n"
        "download_when=\"0-8,20-24\"\n"
        "download_ul_rate=\"100\"\n"
        "download_start_port=\"102\"\n";
    EXPECT_EQ(text.substr(0, kept.size()), kept);
    // iBtEncrypt 0 is written as disable.
    EXPECT_EQ(valueOf("download_btencrypt"), "disable");
    EXPECT_EQ(text.find("download_enabled", text.find("download_enabled") + 1), std::string::npos);
    EXPECT_NE(text.find("download_nzb_port=\"65535\"\n"), std::string::npos);
}

TEST(DownloadSettings, OrderTexts)
{
    // Only 1 gives user; 0, 2 and -1 all give request.
    const std::pair<int, const char *> cases[] = {{0, "request"}, {1, "user"}, {2, "request"}, {-1, "request"}};
    for (const auto &[order, text] : cases) {
        ZOLTDOWNSTOVERNINFO in = info();
        in.iOrder = order;
        ASSERT_EQ(ZOLTDownStovernInfoSet(&in), 0);
        EXPECT_EQ(valueOf("download_order"), text);
    }
}

// Nothing is written unless everything can be: the file keeps all its old values.
TEST(DownloadSettings, RefusedRecordsWriteNothing)
{
    const std::string before = "download_enabled=\"no\"\ndownload_dhtport=\"1\"\n";
    writeFile(SLIB_ZOLTINFO_CONF, before);
    DaemonStandIn scheduler(ZOLT_SCHEDULER_COMMAND, ZOLT_SCHEDULER_PID_FILE);
    // Cases 0 and 1 have out-of-range bt encryption, case 2 has a user name whose newline would
    // add a key line, and case 3 has szWhen with no terminator. Each must fail with SLIB_E_PARAM
    // before the file is touched or the scheduler is signalled.
    ZOLTDOWNSTOVERNINFO bad[4] = {info(), info(), info(), info()};
    bad[0].iBtEncrypt = 3;
    bad[1].iBtEncrypt = -1;
    strcpy(bad[2].szNzbUser, "nzb\nadmin_password=x");
    memset(bad[3].szWhen, 'x', sizeof bad[3].szWhen);  // no NUL inside the field
    for (const ZOLTDOWNSTOVERNINFO &in : bad) {
        LogCapture log;
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTDownStovernInfoSet(&in), -1); }), SLIB_E_PARAM);
        EXPECT_TRUE(log.contains("downstovern_info_set ("));
        EXPECT_TRUE(log.contains(") There is an error here."));
    }
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTDownStovernInfoSet(nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(settings(), before);
    // A refused record sends no signal.
    EXPECT_TRUE(scheduler.received().empty());
    EXPECT_TRUE(otherProcessCanLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX));
}

TEST(DownloadSettings, WaitsForTheLockAndGivesUpAfterFiveSeconds)
{
    writeFile(SLIB_ZOLTINFO_CONF, "a=\"1\"\n");
    // The pipe lets the parent wait until the child holds the lock, so the write below is sure to
    // find it taken.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = startChild([&] {
        (void)SLIBFileLockCloseAll();
        // Exit code 1 marks a child that could not take the lock or report that it had.
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_EX, 0) != 0) return 1;
        if (write(ready[1], "x", 1) != 1) return 1;
        // The lock is held for 7 seconds, past the five-second wait, so the write must give up
        // instead of succeeding late.
        sleep(7);
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const ZOLTDOWNSTOVERNINFO in = info();
    LogCapture log;
    EXPECT_EQ(ZOLTDownStovernInfoSet(&in), -1);
    EXPECT_TRUE(log.contains(") There is an error here."));
    EXPECT_EQ(settings(), "a=\"1\"\n");
    // The holder is killed instead of being waited out, then reaped.
    kill(holder, SIGKILL);
    waitChild(holder);
}

// Writers of the settings file in several processes at once: no key is lost, and the
// download keys always come whole from one record.
TEST(DownloadSettings, ConcurrentWritersLoseNoKey)
{
    // Four processes each run 25 rounds, writing a whole record and one other_<w>_<r> key. A
    // writer that overwrote the file with contents read before another writer's change would lose
    // a key.
    constexpr int kWriters = 4, kRounds = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(startChild([w] {
            for (int r = 0; r < kRounds; ++r) {
                // Writer w uses base 1000*(w+1), so every number identifies its writer; writer 2
                // writes ul rate 3000 and nzb numconn 3021.
                const ZOLTDOWNSTOVERNINFO in = info(1000 * (w + 1));
                if (ZOLTDownStovernInfoSet(&in) != 0) return 1;
                const std::string key = "other_" + std::to_string(w) + "_" + std::to_string(r);
                if (ZOLTINFOSetKeyValue(key.c_str(), "v") != 0) return 2;
            }
            return 0;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(waitChild(child), 0);
    for (int w = 0; w < kWriters; ++w) {
        for (int r = 0; r < kRounds; ++r) EXPECT_EQ(valueOf(("other_" + std::to_string(w) + "_" + std::to_string(r)).c_str()), "v");
    }
    // Taking the base from the last ul rate, fields 21 (nzb numconn) and 18 (amule auto update
    // server) must match it, proving that they came from the same record.
    const int base = std::stoi(valueOf("download_ul_rate"));
    EXPECT_EQ(valueOf("download_nzb_numconn"), std::to_string(base + 21));
    EXPECT_EQ(valueOf("download_amule_auto_update_server"), std::to_string(base + 18));
}

TEST(DownloadSettings, SchedulerSignalThroughThePidFile)
{
    DaemonStandIn other("notscheduled", "/var/run/other.pid");
    struct Case {
        std::string pidText;  // null-like "(none)" for no pid file
        int result;
    } cases[] = {
        {"(none)", 0}, {"0\n", 0}, {"abc", 0}, {"-5\n", 0}, {std::to_string(endedPid()) + "\n", 0},
        {std::to_string(other.pid()) + "\n", 0}, {"99999999999\n", 0}, {"", -1},
    };
    // A missing pid file, or a zero, non-numeric, negative, ended, foreign or out-of-range pid,
    // counts as no scheduler and returns 0 without logging. Only an empty pid file returns -1, and
    // the foreign daemon is never signalled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pidText);
        unlink(ZOLT_SCHEDULER_PID_FILE);
        if (c.pidText != "(none)") writeFile(ZOLT_SCHEDULER_PID_FILE, c.pidText);
        LogCapture log;
        EXPECT_EQ(ZOLTDownStovernSchedulerSignal(SIGUSR1), c.result);
        EXPECT_TRUE(log.messages().empty());
    }
    EXPECT_TRUE(other.received().empty());

    DaemonStandIn scheduler(ZOLT_SCHEDULER_COMMAND, ZOLT_SCHEDULER_PID_FILE);
    EXPECT_EQ(ZOLTDownStovernSchedulerSignal(SIGUSR1), 0);
    EXPECT_EQ(scheduler.received(), std::vector<int>{SIGUSR1});
    // Each check expects only the newest signal, so received() reports only what arrived since the
    // previous check.
    EXPECT_EQ(ZOLTDownStovernSchedulerSignal(SIGHUP), 0);
    EXPECT_EQ(scheduler.received(), std::vector<int>{SIGHUP});
}

TEST(DownloadSettings, NoSchedulerRunningIsNoFailure)
{
    const ZOLTDOWNSTOVERNINFO in = info();
    LogCapture log;
    // With no pid file nothing is logged. An empty pid file below still lets the write succeed,
    // but the failed hup is logged.
    ASSERT_EQ(ZOLTDownStovernInfoSet(&in), 0);
    EXPECT_TRUE(log.messages().empty());
    // /var/run is created so the empty pid file can be written.
    mkdir("/var/run", 0755);
    writeFile(ZOLT_SCHEDULER_PID_FILE, "");
    ASSERT_EQ(ZOLTDownStovernInfoSet(&in), 0);
    EXPECT_TRUE(log.contains("downstovern_info_set ("));
    EXPECT_TRUE(log.contains(")Failed to hup scheduled."));
}

}  // namespace
