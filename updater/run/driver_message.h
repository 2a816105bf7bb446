// Messages of the update driver. Every failure is logged once where it is detected, in
// the driver's own forms, and its code is recorded for SLIBErrorGet:
//   "name(line): ..."            UPDT_FAIL, UPDT_LOG
//   "updater.c:line(name) ..."   UPDT_FAIL_AT, UPDT_LOG_AT
// The name is the enclosing function's (__func__); inside a lambda (the C boundary) the
// _IN forms take the function's name.
#pragma once

#include <syslog.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"

#define UPDT_LOG(fmt, ...) ::zolt::logf(LOG_ERR, "%s(%d): " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define UPDT_LOG_AT(fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s:%d(%s) " fmt, "updater.c", __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)
// A message without the source position, as given ("%s: skip updating [%s]", ...).
#define UPDT_NOTE(fmt, ...) ::zolt::logf(LOG_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_LOG_IN(name, fmt, ...) ::zolt::logf(LOG_ERR, "%s(%d): " fmt, name, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define UPDT_LOG_AT_IN(name, fmt, ...) \
    ::zolt::logf(LOG_ERR, "%s:%d(%s) " fmt, "updater.c", __LINE__, name __VA_OPT__(, ) __VA_ARGS__)

#define UPDT_FAIL(value, code, fmt, ...) (UPDT_LOG(fmt __VA_OPT__(, ) __VA_ARGS__), ZOLT_FAIL_QUIET(value, code))
#define UPDT_FAIL_AT(value, code, fmt, ...) (UPDT_LOG_AT(fmt __VA_OPT__(, ) __VA_ARGS__), ZOLT_FAIL_QUIET(value, code))
#define UPDT_FAIL_NOTE(value, code, fmt, ...) (UPDT_NOTE(fmt __VA_OPT__(, ) __VA_ARGS__), ZOLT_FAIL_QUIET(value, code))
#define UPDT_FAIL_IN(value, code, name, fmt, ...) \
    (UPDT_LOG_IN(name, fmt __VA_OPT__(, ) __VA_ARGS__), ZOLT_FAIL_QUIET(value, code))
#define UPDT_FAIL_AT_IN(value, code, name, fmt, ...) \
    (UPDT_LOG_AT_IN(name, fmt __VA_OPT__(, ) __VA_ARGS__), ZOLT_FAIL_QUIET(value, code))
