// Crontab schedules: a schedule record read from and written as one line of the system
// crontab, "minute<TAB>hours<TAB>*<TAB>*<TAB>weekdays<TAB>root<TAB>command".
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <zolt/error.h>
#include <zolt/schedule.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "service/crontab_line.h"
#include "string/sz_owner.h"

// Messages of the public functions begin with the function's name and the line.
#define SCHEDULE_LOG(function, fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s(%d): " fmt, function, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace zolt {

namespace {

constexpr int kLineSize = 1024;
constexpr int kFieldSize = 20;
constexpr int kAllDays = 127;

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

// The week-day field: "*" for every day, else the set days 0..6 joined by ",".
std::string weekdayField(int mask)
{
    if (mask == kAllDays) return "*";
    std::string field;
    for (int day = 0; day < 7; ++day) {
        if (!(mask & (1 << day))) continue;
        if (!field.empty()) field += ',';
        field += std::to_string(day);
    }
    return field;
}

// The hour field: "first-last/interval" for a range of several runs, else the first hour.
std::string hourField(const ZOLTSCHEDULE &s)
{
    if (s.iHourInterval != 0 && s.iHour != s.iLastHour)
        return std::to_string(s.iHour) + "-" + std::to_string(s.iLastHour) + "/" + std::to_string(s.iHourInterval);
    return std::to_string(s.iHour);
}

// A command that can identify a line and stand at its end: not empty, one line only.
bool isWritableCommand(const char *cmd, size_t size)
{
    size_t len = strnlen(cmd, size);
    return len > 0 && len < size && !memchr(cmd, '\n', len) && !memchr(cmd, '\r', len);
}

bool isValidSchedule(const ZOLTSCHEDULE &s)
{
    return (s.iWeekday & kAllDays) != 0 && inRange(s.iHour, 0, 23) && inRange(s.iLastHour, 0, 23) &&
           s.iLastHour >= s.iHour && inRange(s.iHourInterval, 0, 23) && inRange(s.iMinute, 0, 59) &&
           isWritableCommand(s.szCmd, sizeof s.szCmd);
}

// Week days of a field such as "0,6" or "*"; numbers above 6 are left out.
int parseWeekdays(const char *field)
{
    if (strcmp(field, "*") == 0) return kAllDays;
    SzListOwner days(PslSLIBSzListAlloc(0));
    if (!days) throw std::bad_alloc();
    if (SLIBStrTok(field, ",", days.addr()) < 0 && SLIBErrorGet() == SLIB_E_NOMEM) throw std::bad_alloc();
    int mask = 0;
    for (int i = 0; i < days->nItem; ++i) {
        const unsigned day = static_cast<unsigned>(atoi(SzSLIBSzListGet(days.get(), i)));
        if (day > 7) {
            SCHEDULE_LOG("ZOLTScheduleGet", "wday field exceeded. : %d", static_cast<int>(day));
            continue;
        }
        if (day < 7) mask |= 1 << day;
    }
    return mask;
}

// Hours of a field such as "0-23/2" or "3"; false (logged) when it has another form.
bool parseHours(const char *field, ZOLTSCHEDULE &s)
{
    if (strchr(field, '-') && strchr(field, '/')) {
        int first, last, interval;
        if (sscanf(field, "%d-%d/%d", &first, &last, &interval) == 3) {
            s.iHour = first;
            s.iLastHour = last;
            s.iHourInterval = interval;
            return true;
        }
    } else if (strlen(field) <= 2) {
        s.iHour = s.iLastHour = atoi(field);
        s.iHourInterval = 0;
        return true;
    }
    SCHEDULE_LOG("ZOLTScheduleGet", "hour field format error. : %s", field);
    return false;
}

int scheduleGet(const char *cmd, ZOLTSCHEDULE &s)
{
    std::string line;
    const int found = crontab::findLine(cmd, line);
    if (found < 0) {
        SCHEDULE_LOG("ZOLTScheduleGet", "fail to get schedule line from /etc/crontab");
        return -1;
    }
    if (found == 0) return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);

    // White space in the format matches any run of it; the widths keep every field within
    // its buffer (a longer field stops the scan, leaving the later fields empty).
    char hours[kFieldSize] = {};
    char weekdays[kFieldSize] = {};
    if (sscanf(line.c_str(), "%d %19s * * %19s root %1023s", &s.iMinute, hours, weekdays, s.szCmd) < 3 ||
        !hours[0] || !weekdays[0]) {
        SCHEDULE_LOG("ZOLTScheduleGet", "wday or hours field from /etc/crontab is empty ");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    }
    s.iWeekday = parseWeekdays(weekdays);
    if (!parseHours(hours, s)) return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    if (static_cast<unsigned>(s.iHour) > 23 || !inRange(s.iLastHour, 0, 23) || !inRange(s.iHourInterval, 0, 23)) {
        SCHEDULE_LOG("ZOLTScheduleGet", "hour field exceeded. : ");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    }
    s.iTimes = s.iHourInterval == 0 ? 1 : (s.iLastHour - s.iHour) / s.iHourInterval + 1;
    return 1;
}

int scheduleSet(const ZOLTSCHEDULE &s)
{
    if (!isValidSchedule(s)) {
        SCHEDULE_LOG("ZOLTScheduleSet", "time or command error %d,%d,%d,%d,%.*s", s.iHour, s.iMinute,
                     s.iHourInterval, s.iLastHour, static_cast<int>(sizeof s.szCmd), s.szCmd);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    const std::string line = std::to_string(s.iMinute) + "\t" + hourField(s) + "\t*\t*\t" +
                             weekdayField(s.iWeekday) + "\troot\t" + s.szCmd;
    // The line must read back whole through the reader's buffer.
    if (line.size() >= kLineSize) {
        SCHEDULE_LOG("ZOLTScheduleSet", "time or command error %d,%d,%d,%d,%s", s.iHour, s.iMinute,
                     s.iHourInterval, s.iLastHour, s.szCmd);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    if (ZOLTCrontabUpdate(s.szCmd, line.c_str()) < 0) {
        SCHEDULE_LOG("ZOLTScheduleSet", "fail to set the schedule to /etc/crontab");
        return -1;
    }
    return 0;
}

}  // namespace

}  // namespace zolt

extern "C" int ZOLTScheduleGet(const char *szCmd, PZOLTSCHEDULE pSchedule)
{
    if (!szCmd || !pSchedule) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::scheduleGet(szCmd, *pSchedule); });
}

extern "C" int ZOLTScheduleSet(const ZOLTSCHEDULE *pSchedule)
{
    if (!pSchedule) {
        SCHEDULE_LOG("ZOLTScheduleSet", "PZOLTSCHEDULE is NULL");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::scheduleSet(*pSchedule); });
}

extern "C" int ZOLTScheduleRemove(const char *szCmd)
{
    if (!szCmd) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    if (ZOLTCrontabUpdate(szCmd, nullptr) < 0) {
        SCHEDULE_LOG("ZOLTScheduleRemove", "fail to remove schedule to /etc/crontab");
        return -1;
    }
    return 0;
}
