// One event record of the ring files, built in memory.
#pragma once

#include <stdint.h>

#include <string>

namespace zolt::eventlog {

// The name recorded as the event's user: $USERNAME, else the name of the effective user
// in the user database, else empty; "root" is recorded as "admin".
std::string eventUserName();

// The record bytes (big-endian fields, texts without terminators). Null texts become
// empty, empty texts a single space. False when a length does not fit its field.
bool buildEventRecord(std::string &record, int level, uint32_t eventCode, const std::string &user,
                      const char *const texts[4]);

}  // namespace zolt::eventlog
