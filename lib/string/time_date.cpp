// The local date and time as plain numbers.
#include <ctime>

#include <zolt/str.h>

#include "common/fail.h"

// localtime_r fills the local struct rather than a shared static one, so concurrent callers do not
// overwrite each other's result.
extern "C" int SLIBTimeDateGet(SLIBDATETIME *pDateTime)
{
    if (!pDateTime) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    const time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) return ZOLT_FAIL_ERRNO(-1, SLIB_E_TIME, "time");
    struct tm local;
    if (!localtime_r(&now, &local)) return ZOLT_FAIL_ERRNO(-1, SLIB_E_TIME, "localtime_r");
    // tm_year counts from 1900 and tm_mon from 0; the other fields are copied unchanged.
    pDateTime->year = local.tm_year + 1900;
    pDateTime->month = local.tm_mon + 1;
    pDateTime->day = local.tm_mday;
    pDateTime->hour = local.tm_hour;
    pDateTime->minute = local.tm_min;
    pDateTime->second = local.tm_sec;
    return 0;
}
