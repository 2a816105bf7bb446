#include "log/event_record.h"

#include <endian.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string_view>

#include <zolt/user.h>

#include "log/ring_file.h"

namespace zolt::eventlog {

namespace {

// The name of the effective user in the user database, or empty.
std::string effectiveUserName()
{
    ZOLTUSER *user = nullptr;
    std::string name;
    if (ZOLTUserGetByUid(static_cast<int>(geteuid()), &user) == 0) name = user->szName;
    free(user);
    return name;
}

template <typename T>
void put(std::string &out, T value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

}  // namespace

std::string eventUserName()
{
    const char *env = getenv("USERNAME");
    std::string name = env ? env : effectiveUserName();
    return name == "root" ? "admin" : name;
}

bool buildEventRecord(std::string &record, int level, uint32_t eventCode, const std::string &user,
                      const char *const texts[4])
{
    const std::string_view program = program_invocation_short_name;
    std::string_view parts[6] = {program, user};
    for (int i = 0; i < 4; ++i) parts[2 + i] = !texts[i] ? "" : !*texts[i] ? " " : texts[i];
    size_t total = kRecordHeaderSize;
    for (std::string_view part : parts) {
        if (part.size() > 0xFFFF) return false;
        total += part.size();
    }
    if (total > kMaxRecordSize) return false;
    record.clear();
    record.reserve(total);
    put(record, htobe16(static_cast<uint16_t>(total)));
    put(record, htobe16(static_cast<uint16_t>(level)));
    put(record, htobe32(static_cast<uint32_t>(time(nullptr))));
    put(record, htobe16(static_cast<uint16_t>(parts[0].size())));
    put(record, htobe16(static_cast<uint16_t>(parts[1].size())));
    put(record, htobe32(eventCode));
    for (int i = 2; i < 6; ++i) put(record, htobe16(static_cast<uint16_t>(parts[i].size())));
    for (std::string_view part : parts) record.append(part);
    return true;
}

}  // namespace zolt::eventlog
