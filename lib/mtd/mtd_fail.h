// The failure path of the flash device functions: their messages are fixed texts, logged
// exactly as given at error priority; the site's code is recorded, and errno stays what
// the failed call left, because callers report it.
#pragma once

namespace zolt::mtd {

int failWith(int code, const char *file, int line, const char *format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace zolt::mtd

// Logs the message, records code at this site, yields -1 with errno unchanged.
#define ZOLT_MTD_FAIL(code, ...) ::zolt::mtd::failWith((code), __FILE_NAME__, __LINE__, __VA_ARGS__)
