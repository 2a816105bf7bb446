/* Crontab schedules: a service's timetable kept as one line of the system crontab,
 * found by the service's command text. */
#ifndef ZOLT_SCHEDULE_H
#define ZOLT_SCHEDULE_H

#include <zolt/types.h>

#define ZOLT_CRONTAB "/etc/crontab"
#define ZOLT_CROND_PID_FILE "/var/run/crond.pid"
/* Command name of the cron daemon: only a process of that name receives the reload signal. */
#define ZOLT_CROND_COMMAND "crond"

typedef struct _tag_ZOLTSCHEDULE {
    int32_t iWeekday;      /* bit 0 Sunday .. bit 6 Saturday; 127 every day */
    int32_t iHour;         /* first hour of the day, 0..23 */
    int32_t iHourInterval; /* hours between runs; 0 once a day */
    int32_t iLastHour;     /* last hour of the range, 0..23, not below iHour */
    int32_t iMinute;       /* 0..59 */
    int32_t iTimes;        /* runs a day; filled when reading, ignored when writing */
    char szCmd[1024];      /* the command text; identifies the line */
} ZOLTSCHEDULE, *PZOLTSCHEDULE;

ZOLT_BEGIN_DECLS

/* Reads the schedule of the first crontab line that contains szCmd into *pSchedule. The
 * week-day mask, hours, minute and iTimes are filled; szCmd receives the first word of the
 * line's command (the program path). Returns 1 when found and parsed; 0 with SLIB_E_NOTFOUND
 * when no line contains szCmd; -1 on failure (SLIB_E_PARAM for a null argument or a field
 * that cannot be read, or the code of the failed read), possibly with *pSchedule partly
 * filled. */
ZOLT_API ZOLT_NODISCARD int ZOLTScheduleGet(const char *szCmd, PZOLTSCHEDULE pSchedule);

/* Writes the crontab line of *pSchedule (replacing the line that contains its szCmd, or
 * appending one) and makes the cron daemon reload. Returns 0, or -1: SLIB_E_PARAM for a
 * null record, a field out of range, or a command that is empty, holds a line break or does
 * not fit a 1024-byte line (the crontab is then untouched); else the code of the write. */
ZOLT_API ZOLT_NODISCARD int ZOLTScheduleSet(const ZOLTSCHEDULE *pSchedule);

/* Removes the crontab line that contains szCmd (none is not a failure) and makes the cron
 * daemon reload. Returns 0, or -1 (SLIB_E_PARAM for a null or empty command). */
ZOLT_API ZOLT_NODISCARD int ZOLTScheduleRemove(const char *szCmd);

/* Replaces the first crontab line that contains szCmd by szLine, appends szLine when there is
 * none, or removes the line when szLine is null; then sends SIGHUP to the cron daemon named
 * by its pid file (a failed signal is logged, not returned). Returns 0, or -1: SLIB_E_PARAM
 * for a null or empty command or a line holding a line break; else the code of the failed
 * line operation. A matching line of 128 bytes or more cannot be replaced (SLIB_E_BUFSIZE). */
ZOLT_API ZOLT_NODISCARD int ZOLTCrontabUpdate(const char *szCmd, const char *szLine);

ZOLT_END_DECLS

#endif
