#include "log/event_record.h"

#include <endian.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include <zolt/user.h>

#include "log/ring_file.h"

namespace zolt::eventlog {

namespace {

// The name of the effective user in the user database, or empty.
std::string lookUpUserName(uid_t uid)
{
    ZOLTUSER *user = nullptr;
    std::string name;
    if (ZOLTUserGetByUid(static_cast<int>(uid), &user) == 0) name = user->szName;
    free(user);
    return name;
}

// What a user's name was found from: the effective user id and the version of the password
// file, which alone gives a local user id its name.
struct NameSource {
    uid_t uid;
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime, ctime;

    bool operator==(const NameSource &o) const
    {
        return uid == o.uid && dev == o.dev && ino == o.ino && size == o.size && sameTime(mtime, o.mtime) &&
               sameTime(ctime, o.ctime);
    }
    static bool sameTime(const struct timespec &a, const struct timespec &b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

// The effective user's name, looked up in the user database again only when the user id or
// the password file changed: a lookup opens the whole database, far more work than the
// event it names the user of. Kept per thread, so that no lock is shared with a thread that
// may be forked away while holding it.
std::string effectiveUserName()
{
    thread_local std::optional<NameSource> knownSource;
    thread_local std::string knownName;
    struct stat st;
    if (stat("/etc/passwd", &st) != 0) return lookUpUserName(geteuid());
    const NameSource source{geteuid(), st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (knownSource && *knownSource == source) return knownName;
    std::string name = lookUpUserName(source.uid);
    if (name.empty()) {  // a failed lookup (a busy lock, say) is tried again next time
        knownSource.reset();
        return name;
    }
    knownSource = source;
    knownName = name;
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
