#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/schedule.h>

#include "service_support.h"
#include "test_support.h"

using namespace zolt::test;

namespace {

const std::string kCmd = "/usr/zolt/bin/zoltlocalbkp -a \"MyBackupSet\"";

// A crontab as an appliance keeps it: comments, blank lines, system jobs of other users.
const std::string kForeign =
    "# system crontab\n"
    "\n"
    "MAILTO=\"\"\n"
    "0\t3\t*\t*\t*\tnobody\t/usr/bin/updatedb\n"
    ";0\t4\t*\t*\t*\troot\t/usr/zolt/bin/zoltlocalbkp -a \"MyBackupSet\"\n";

ZOLTSCHEDULE schedule(int weekdays, int hour, int interval, int last, int minute, const std::string &cmd = kCmd)
{
    // s{} zeroes the record, so copying at most size - 1 bytes always leaves a terminator after
    // the command.
    ZOLTSCHEDULE s{};
    s.iWeekday = weekdays;
    s.iHour = hour;
    s.iHourInterval = interval;
    s.iLastHour = last;
    s.iMinute = minute;
    strncpy(s.szCmd, cmd.c_str(), sizeof s.szCmd - 1);
    return s;
}

class Schedule : public ::testing::Test {
protected:
    void SetUp() override { writeFile(ZOLT_CRONTAB, kForeign); }
    static std::string crontab() { return readFile(ZOLT_CRONTAB); }
};

TEST_F(Schedule, ReadsTheFieldsOfTheFirstMatchingLine)
{
    // Bit n of the mask stands for day n: "1,5" gives 0x22, "0,6" gives 65 and "*" gives 127; a
    // single hour reads with last equal to it and interval 0, and "0-23/2" runs 12 times while
    // "1-5/2" runs at 1, 3 and 5.
    struct Case {
        const char *fields;  // minute, hours, "*", "*", week days
        int weekdays, hour, last, interval, minute, times;
    } cases[] = {
        {"30\t2\t*\t*\t1,5", 0x22, 2, 2, 0, 30, 1},
        {"0 0-23/2 * * 0,6", 65, 0, 23, 2, 0, 12},
        {"5  3\t *  *  *", 127, 3, 3, 0, 5, 1},
        {"5\t*\t*\t*\t6", 64, 0, 0, 0, 5, 1},  // "*" reads as hour 0
        {"5\t1-5/2\t*\t*\t1,7", 2, 1, 5, 2, 5, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        // Fields may be split by tabs or runs of blanks, as the third case shows; the commented
        // copy of the command among the foreign lines before it must not be read.
        writeFile(ZOLT_CRONTAB, kForeign + c.fields + "\troot\t" + kCmd + "\n");
        ZOLTSCHEDULE s{};
        ASSERT_EQ(ZOLTScheduleGet(kCmd.c_str(), &s), 1);
        EXPECT_EQ(s.iWeekday, c.weekdays);
        EXPECT_EQ(s.iHour, c.hour);
        EXPECT_EQ(s.iLastHour, c.last);
        EXPECT_EQ(s.iHourInterval, c.interval);
        EXPECT_EQ(s.iMinute, c.minute);
        EXPECT_EQ(s.iTimes, c.times);
        EXPECT_STREQ(s.szCmd, "/usr/zolt/bin/zoltlocalbkp");  // the program path alone
    }
}

TEST_F(Schedule, WeekDaysAboveSixAreSkippedAndOnlyThoseAboveSevenLogged)
{
    // Day 7 is dropped without a message while day 9 logs one line, so the mask holds only bit 1,
    // which is 2.
    writeFile(ZOLT_CRONTAB, "0\t1\t*\t*\t1,7,9\troot\t" + kCmd + "\n");
    LogCapture log;
    ZOLTSCHEDULE s{};
    ASSERT_EQ(ZOLTScheduleGet(kCmd.c_str(), &s), 1);
    EXPECT_EQ(s.iWeekday, 2);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("ZOLTScheduleGet("), std::string::npos);
    EXPECT_NE(log.messages()[0].find("): wday field exceeded. : 9"), std::string::npos);
}

TEST_F(Schedule, LinesThatCannotBeReadFailWithTheirMessage)
{
    // A range without a step, a list of hours, hour 24 or a range ending past 23 each fail with
    // their own message; a day-of-month value, a minute that is no number and an hours field too
    // long to hold fail as an empty field.
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"0\t1-5\t*\t*\t1\troot\t", "hour field format error. : 1-5"},
        {"0\t1,13\t*\t*\t1\troot\t", "hour field format error. : 1,13"},
        {"0\t24\t*\t*\t1\troot\t", "hour field exceeded. : "},
        {"0\t2-25/2\t*\t*\t1\troot\t", "hour field exceeded. : "},
        {"0\t2\t1\t*\t1\troot\t", "wday or hours field from /etc/crontab is empty "},     // a day of month
        {"*/5\t2\t*\t*\t1\troot\t", "wday or hours field from /etc/crontab is empty "},   // no minute number
        {"0\t01234567890123456789012\t*\t*\t1\troot\t", "wday or hours field from /etc/crontab is empty "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(ZOLT_CRONTAB, std::string(c.line) + kCmd + "\n");
        LogCapture log;
        ZOLTSCHEDULE s{};
        EXPECT_EQ(ZOLTScheduleGet(kCmd.c_str(), &s), -1);
        EXPECT_TRUE(log.contains(c.message));
    }
}

TEST_F(Schedule, NoLineAndCommentedLinesAreNotFound)
{
    ZOLTSCHEDULE s{};
    // A crontab holding only the commented copy returns 0 with SLIB_E_NOTFOUND, unlike the -1 of
    // null arguments.
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTScheduleGet(kCmd.c_str(), &s), 0); }), SLIB_E_NOTFOUND);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTScheduleGet(nullptr, &s), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTScheduleGet(kCmd.c_str(), nullptr), -1); }), SLIB_E_PARAM);
}

TEST_F(Schedule, SetAppendsThenReplacesTheSameLineAndSignalsCrond)
{
    DaemonStandIn crond("crond", ZOLT_CROND_PID_FILE);
    const ZOLTSCHEDULE first = schedule(0x22, 2, 0, 2, 30);
    ASSERT_EQ(ZOLTScheduleSet(&first), 0);
    EXPECT_EQ(crontab(), kForeign + "30\t2\t*\t*\t1,5\troot\t" + kCmd + "\n");
    EXPECT_EQ(crond.received(), std::vector<int>{SIGHUP});

    // A foreign line after the schedule's own shows that the second set replaces the line in place
    // instead of appending.
    writeFile(ZOLT_CRONTAB, crontab() + "15\t1\t*\t*\t*\troot\t/usr/bin/other\n");
    const ZOLTSCHEDULE second = schedule(127, 0, 2, 23, 0);
    // Every day with interval 2 from 0 to 23 writes "*" for the days and "0-23/2" for the hours.
    ASSERT_EQ(ZOLTScheduleSet(&second), 0);
    EXPECT_EQ(crontab(), kForeign + "0\t0-23/2\t*\t*\t*\troot\t" + kCmd + "\n" +
                             "15\t1\t*\t*\t*\troot\t/usr/bin/other\n");
    EXPECT_EQ(crond.received(), std::vector<int>{SIGHUP});

    ZOLTSCHEDULE back{};
    ASSERT_EQ(ZOLTScheduleGet(kCmd.c_str(), &back), 1);
    EXPECT_EQ(back.iWeekday, 127);
    EXPECT_EQ(back.iHourInterval, 2);
    EXPECT_EQ(back.iTimes, 12);
}

TEST_F(Schedule, WritesTheWeekDayAndHourFields)
{
    // The day field is "*" only for exactly 127; 255 also sets bit 7 and is written as the full
    // list; a range is written only when the last hour is past the first, as "1-22/3".
    struct Case {
        int weekdays, hour, interval, last;
        const char *fields;
    } cases[] = {
        {65, 3, 0, 3, "3\t*\t*\t0,6"},
        {127, 3, 0, 3, "3\t*\t*\t*"},
        {255, 3, 0, 3, "3\t*\t*\t0,1,2,3,4,5,6"},
        {1, 5, 4, 5, "5\t*\t*\t0"},  // an interval over a single hour
        {2, 1, 3, 22, "1-22/3\t*\t*\t1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        // From an empty crontab the written line is the whole file.
        writeFile(ZOLT_CRONTAB, "");
        const ZOLTSCHEDULE s = schedule(c.weekdays, c.hour, c.interval, c.last, 7);
        ASSERT_EQ(ZOLTScheduleSet(&s), 0);
        EXPECT_EQ(crontab(), std::string("7\t") + c.fields + "\troot\t" + kCmd + "\n");
    }
}

TEST_F(Schedule, RefusedRecordsLeaveTheCrontabAndCrondAlone)
{
    DaemonStandIn crond("crond", ZOLT_CROND_PID_FILE);
    const ZOLTSCHEDULE cases[] = {
        schedule(1, 2, 0, 2, 60),          // minute 60
        schedule(1, 5, 1, 4, 0),           // last hour below the first
        schedule(128, 2, 0, 2, 0),         // no day among the low seven bits
        schedule(1, 24, 0, 24, 0),         // hour 24
        schedule(1, 2, 24, 5, 0),          // interval 24
        schedule(1, 2, 0, 2, 0, ""),       // no command: it would choose the first line
        schedule(1, 2, 0, 2, 0, "/bin/x\n0 * * * * root /bin/evil"),  // a second line
        schedule(1, 2, 0, 2, 0, std::string(1010, 'x')),              // a line beyond 1023 bytes
    };
    // Each refusal is logged and gives SLIB_E_PARAM; afterwards the crontab must equal the
    // fixture's text and crond must have had no signal.
    for (const ZOLTSCHEDULE &s : cases) {
        LogCapture log;
        EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTScheduleSet(&s), -1); }), SLIB_E_PARAM);
        EXPECT_TRUE(log.contains("): time or command error "));
    }
    LogCapture log;
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTScheduleSet(nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_TRUE(log.contains("ZOLTScheduleSet("));
    EXPECT_TRUE(log.contains("): PZOLTSCHEDULE is NULL"));
    EXPECT_EQ(crontab(), kForeign);
    EXPECT_TRUE(crond.received().empty());
}

TEST_F(Schedule, RemoveTakesOnlyTheLineAndSucceedsWithoutOne)
{
    DaemonStandIn crond("crond", ZOLT_CROND_PID_FILE);
    // The schedule's line sits between the foreign lines and another job, and removing it keeps
    // the lines on both sides.
    writeFile(ZOLT_CRONTAB, kForeign + "30\t2\t*\t*\t1,5\troot\t" + kCmd + "\n" + "1\t1\t*\t*\t*\troot\t/bin/true\n");
    ASSERT_EQ(ZOLTScheduleRemove(kCmd.c_str()), 0);
    EXPECT_EQ(crontab(), kForeign + "1\t1\t*\t*\t*\troot\t/bin/true\n");
    EXPECT_EQ(crond.received(), std::vector<int>{SIGHUP});
    // Removing again with no line left still returns 0 and keeps the file.
    ASSERT_EQ(ZOLTScheduleRemove(kCmd.c_str()), 0);
    EXPECT_EQ(crontab(), kForeign + "1\t1\t*\t*\t*\troot\t/bin/true\n");
    EXPECT_EQ(crond.received(), std::vector<int>{SIGHUP});
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTScheduleRemove(nullptr), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTCrontabUpdate("", nullptr), -1); }), SLIB_E_PARAM);
}

// A schedule owns the line whose command field is its command, whole: not the line of a
// longer command that starts with it or contains it, whatever the length of the line.
TEST_F(Schedule, LinesAreMatchedByTheWholeCommandField)
{
    // The 180 extra bytes make a long line; setting it twice must still replace rather than add a
    // line.
    const std::string longCmd = "/usr/zolt/bin/zoltlocalbkp -a \"" + std::string(180, 'S') + "\"";
    // Each of these lines holds /usr/bin/task only as part of its command field: inside a longer
    // word, followed by arguments, or after another word.
    const std::string others = "0\t1\t*\t*\t*\troot\t/usr/bin/task-extra --x\n"
                               "0\t2\t*\t*\t*\troot\t/usr/bin/task --all\n"
                               "0\t3\t*\t*\t*\troot\tnice /usr/bin/task\n";
    // The last line has no line end, so the first append must add one before the new line, as the
    // expected text shows.
    writeFile(ZOLT_CRONTAB, kForeign + others + "7\t1\t*\t*\t*\troot\t/usr/bin/plain");  // no line end
    ZOLTSCHEDULE found{};
    EXPECT_EQ(ZOLTScheduleGet("/usr/bin/task", &found), 0);

    const ZOLTSCHEDULE task = schedule(1, 4, 0, 4, 5, "/usr/bin/task");
    ASSERT_EQ(ZOLTScheduleSet(&task), 0);
    const ZOLTSCHEDULE taskAgain = schedule(1, 6, 0, 6, 5, "/usr/bin/task");
    // This replaces the line the previous set appended; hour 6 is written and mask 1 becomes day
    // 0.
    ASSERT_EQ(ZOLTScheduleSet(&taskAgain), 0);
    const ZOLTSCHEDULE longOne = schedule(1, 2, 0, 2, 0, longCmd);
    ASSERT_EQ(ZOLTScheduleSet(&longOne), 0);
    const ZOLTSCHEDULE longAgain = schedule(2, 3, 0, 3, 0, longCmd);
    ASSERT_EQ(ZOLTScheduleSet(&longAgain), 0);
    EXPECT_EQ(crontab(), kForeign + others + "7\t1\t*\t*\t*\troot\t/usr/bin/plain\n" +
                             "5\t6\t*\t*\t0\troot\t/usr/bin/task\n" + "0\t3\t*\t*\t1\troot\t" + longCmd + "\n");
    ASSERT_EQ(ZOLTScheduleGet(longCmd.c_str(), &found), 1);
    EXPECT_EQ(found.iHour, 3);

    ASSERT_EQ(ZOLTScheduleRemove("/usr/bin/task"), 0);
    ASSERT_EQ(ZOLTScheduleRemove(longCmd.c_str()), 0);
    EXPECT_EQ(crontab(), kForeign + others + "7\t1\t*\t*\t*\troot\t/usr/bin/plain\n");
}

// Text from the caller that is logged (a refused command) cannot add a line to the log.
TEST_F(Schedule, LineBreaksOfARefusedCommandStayInItsLogLine)
{
    LogCapture log;
    // Minute 60 makes the record refused, so the command reaches the log, where the line break,
    // carriage return and escape must appear as escaped text.
    const ZOLTSCHEDULE forged = schedule(1, 2, 0, 2, 60, "/bin/true\nDec 14 00:00:00 ds kernel: forged\r\x1b[2J");
    EXPECT_EQ(ZOLTScheduleSet(&forged), -1);
    ASSERT_EQ(log.messages().size(), 1u);
    const std::string &line = log.messages()[0];
    EXPECT_NE(line.find("/bin/true\\nDec 14 00:00:00 ds kernel: forged\\r\\x1b[2J"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
}

// The reload signal reaches only a running cron daemon named by the pid file; anything
// else is logged and does not fail the change.
TEST_F(Schedule, CrondIsSignalledOnlyThroughAValidPidFile)
{
    DaemonStandIn other("notcrond", "/var/run/other.pid");
    // Empty, non-numeric, negative, zero, ended, other-program and too-large pid texts must each
    // log the failure to signal while the set returns 0.
    const std::string cases[] = {"", "abc\n", "-1\n", "0\n", std::to_string(endedPid()) + "\n",
                                 std::to_string(other.pid()) + "\n", "99999999999\n"};
    for (const std::string &pidText : cases) {
        SCOPED_TRACE(pidText);
        writeFile(ZOLT_CROND_PID_FILE, pidText);
        LogCapture log;
        const ZOLTSCHEDULE s = schedule(1, 2, 0, 2, 0);
        EXPECT_EQ(ZOLTScheduleSet(&s), 0);
        EXPECT_TRUE(log.contains(") Failed to hup crond"));
    }
    // With no pid file at all, a removal also logs the failure and succeeds.
    unlink(ZOLT_CROND_PID_FILE);
    LogCapture log;
    EXPECT_EQ(ZOLTScheduleRemove(kCmd.c_str()), 0);
    EXPECT_TRUE(log.contains(") Failed to hup crond"));
    EXPECT_TRUE(other.received().empty());
}

}  // namespace
