// The local date and time as plain numbers.
#include <ctime>

#include <zolt/str.h>

#include "common/error_site.h"

extern "C" int SLIBTimeDateGet(SLIBDATETIME *out)
{
    if (!out) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    const time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) {
        ZOLT_SET_ERR(SLIB_E_TIME);
        return -1;
    }
    struct tm local;
    if (!localtime_r(&now, &local)) {
        ZOLT_SET_ERR(SLIB_E_TIME);
        return -1;
    }
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    return 0;
}
