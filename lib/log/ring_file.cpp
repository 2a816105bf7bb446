#include "log/ring_file.h"

#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <zolt/event_log.h>
#include <zolt/temp_name.h>

#include "common/fail.h"

namespace zolt::eventlog {

namespace {

constexpr int kRetries = 10;
constexpr char kMagic[4] = {'Z', 'O', 'L', 'T'};
constexpr off_t kHeadOffset = 8;
constexpr off_t kTailOffset = 12;

// Runs attempt until it succeeds, retrying once a second up to ten times.
template <typename Attempt>
bool withRetries(Attempt attempt)
{
    for (int retry = 0;; ++retry) {
        if (attempt()) return true;
        if (retry == kRetries) return false;
        sleep(1);
    }
}

bool readAt(int fd, uint64_t offset, void *buf, size_t size)
{
    return pread(fd, buf, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

bool readU16(int fd, uint64_t offset, uint32_t &value)
{
    uint16_t raw;
    if (!readAt(fd, offset, &raw, sizeof raw)) return false;
    value = be16toh(raw);
    return true;
}

// Writes size bytes at offset; a failed write is logged as ZOLTLogWriteByte logs it.
bool writeAt(int fd, uint64_t offset, const void *data, size_t size)
{
    if (pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size)) return true;
    zolt::logf(LOG_ERR, "ZOLTLogWriteByte(): write() error!, input count is [%d]", static_cast<int>(size));
    return false;
}

std::string headerBytes(uint32_t head, uint32_t tail)
{
    std::string header(kMagic, sizeof kMagic);
    for (uint32_t field : {0u, head, tail}) {
        const uint32_t be = htobe32(field);
        header.append(reinterpret_cast<const char *>(&be), sizeof be);
    }
    return header;
}

// Stores one header offset and makes it durable.
bool storeOffset(int fd, off_t at, uint32_t value)
{
    const uint32_t be = htobe32(value);
    if (!writeAt(fd, at, &be, sizeof be) || fsync(fd) != 0)
        return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "event log header write at %ld failed", static_cast<long>(at));
    return true;
}

// Reads head and tail with one read of the header; size is the file's size when it was
// locked. A file without the magic gets a fresh header; offsets that cannot be read or lie
// outside the file or the area are reset, which discards the old events.
bool loadHeader(int fd, uint32_t max, uint64_t size, uint32_t &head, uint32_t &tail)
{
    unsigned char header[kHeaderSize];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    if (got < static_cast<ssize_t>(sizeof kMagic) || memcmp(header, kMagic, sizeof kMagic) != 0) {
        const std::string fresh = headerBytes(kHeaderSize, kHeaderSize);
        if (!writeAt(fd, 0, fresh.data(), fresh.size()))
            return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "event log header write failed");
        head = tail = kHeaderSize;
        return true;
    }
    bool valid = got == static_cast<ssize_t>(sizeof header);
    if (valid) {
        uint32_t raw[2];
        memcpy(raw, header + kHeadOffset, sizeof raw);
        head = be32toh(raw[0]);
        tail = be32toh(raw[1]);
        const uint64_t limit = std::min<uint64_t>(max, size);
        valid = head >= kHeaderSize && tail >= kHeaderSize && head <= limit && tail <= limit;
        if (!valid) ZOLT_LOG_ERR("event log header head=%u tail=%u out of range, reset", head, tail);
    }
    if (!valid) {
        head = tail = kHeaderSize;
        return storeOffset(fd, kHeadOffset, head) && storeOffset(fd, kTailOffset, tail);
    }
    return true;
}

// The outcome of making room for a record.
enum class Room {
    Made,
    Unreadable,  // a record length that cannot be read or trusted: the ring is lost
    Failed,      // a write failed (logged, code recorded)
};

// A record length that no record can have at `at`.
bool badLength(uint32_t at, uint32_t length, uint64_t end)
{
    return length < kRecordHeaderSize || uint64_t{at} + length > end;
}

// Drops the records of the first segment of a wrapped ring until the gap before head
// exceeds need. Made with head at 16 when the segment ran out (the data now runs from
// 16 to tail only), made with head beyond the gap otherwise.
Room dropWrapped(int fd, uint32_t max, uint32_t &head, uint32_t tail, uint32_t need)
{
    while (head - tail <= need) {
        uint32_t length;
        if (!readU16(fd, head, length) || length == 0) {  // the marker, or the end of the data
            head = kHeaderSize;
            return storeOffset(fd, kHeadOffset, head) ? Room::Made : Room::Failed;
        }
        if (badLength(head, length, max)) return Room::Unreadable;
        head += length;
        if (!storeOffset(fd, kHeadOffset, head)) return Room::Failed;
    }
    return Room::Made;
}

// Wraps an unwrapped ring: marks the end of the data at tail and drops records from head
// until more than need bytes were dropped. When every record went, the ring is empty.
Room wrap(int fd, uint32_t max, uint32_t &head, uint32_t &tail, uint32_t need)
{
    static constexpr char marker[kMarkerSize] = {0, 0};
    const uint32_t end = tail;
    // The records to drop are looked at before anything is written.
    uint64_t dropped = 0;
    for (uint32_t at = head; dropped <= need && at < end;) {
        uint32_t length;
        if (!readU16(fd, at, length) || badLength(at, length, end)) return Room::Unreadable;
        at += length;
        dropped += length;
    }
    if (uint64_t{tail} + kMarkerSize <= max && !writeAt(fd, tail, marker, kMarkerSize))
        return ZOLT_FAIL_ERRNO(Room::Failed, SLIB_E_WRITE, "event log marker write at %u failed", tail);
    dropped = 0;
    while (dropped <= need) {
        if (head >= end) {
            head = kHeaderSize;
            if (!storeOffset(fd, kHeadOffset, head)) return Room::Failed;
            break;
        }
        uint32_t length;
        if (!readU16(fd, head, length)) return Room::Unreadable;
        head += length;
        dropped += length;
        if (!storeOffset(fd, kHeadOffset, head)) return Room::Failed;
    }
    tail = kHeaderSize;
    return Room::Made;
}

// Makes room for a record of length bytes at tail.
Room makeRoom(int fd, uint32_t max, uint32_t &head, uint32_t &tail, uint32_t length)
{
    if (tail < head) {
        const Room room = dropWrapped(fd, max, head, tail, length);
        if (room != Room::Made) return room;
    }
    if (tail >= head && uint64_t{tail} + kMarkerSize + length > max) return wrap(fd, max, head, tail, length);
    return Room::Made;
}

}  // namespace

bool lockRing(int fd)
{
    return withRetries([&] { return flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

UniqueFd openLockedRing(const std::string &path, bool create, struct stat &held)
{
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    for (int reopen = 0;; ++reopen) {
        UniqueFd fd;
        if (!withRetries([&] {
                fd.reset(open(path.c_str(), flags, 0600));
                return static_cast<bool>(fd);
            })) {
            zolt::logf(LOG_ERR, "logfile %s open error while writing!", path.c_str());
            return UniqueFd();
        }
        const bool locked = lockRing(fd.get());
        if (fstat(fd.get(), &held) != 0) held = {};
        if (!locked) return fd;
        // A shrink replaces the file by rename while holding this lock: the file it left
        // behind is no longer the log.
        struct stat current;
        if (stat(path.c_str(), &current) != 0 || reopen == kRetries ||
            (held.st_ino == current.st_ino && held.st_dev == current.st_dev))
            return fd;
    }
}

int appendRecord(int fd, uint32_t max, uint64_t size, std::string_view record)
{
    const uint32_t length = static_cast<uint32_t>(record.size());
    if (max < kHeaderSize + kMarkerSize || record.size() > max - kHeaderSize - kMarkerSize)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "event record of %zu bytes does not fit a log of %u bytes", record.size(), max);
    uint32_t head, tail;
    if (!loadHeader(fd, max, size, head, tail)) return -1;
    const Room room = makeRoom(fd, max, head, tail, length);
    if (room == Room::Failed) return -1;
    if (room == Room::Unreadable) {
        // The records cannot be walked any more; starting afresh keeps the log going.
        ZOLT_LOG_ERR("event log record length at %u unreadable, the ring is reset", head);
        head = tail = kHeaderSize;
        if (!storeOffset(fd, kHeadOffset, head) || !storeOffset(fd, kTailOffset, tail)) return -1;
    }
    if (!writeAt(fd, tail, record.data(), record.size()))
        return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "event record write at %u failed", tail);
    return storeOffset(fd, kTailOffset, tail + length) ? 0 : -1;
}

namespace {

struct Span {
    uint32_t offset;
    uint32_t length;
};

// Collects the records of one stretch [from, end) in order, stopping at an unreadable or
// zero length or a record that runs past end.
void collect(int fd, uint32_t from, uint64_t end, std::vector<Span> &out)
{
    uint32_t length;
    while (from < end && readU16(fd, from, length) && length != 0 && from + uint64_t{length} <= end) {
        out.push_back({from, length});
        from += length;
    }
}

// The live records of a ring in their order, following a wrap back to 16.
std::vector<Span> liveRecords(int fd)
{
    std::vector<Span> records;
    uint32_t raw[2];
    struct stat st;
    if (!readAt(fd, kHeadOffset, raw, sizeof raw) || fstat(fd, &st) != 0) return records;
    const uint32_t head = be32toh(raw[0]), tail = be32toh(raw[1]);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (head < kHeaderSize || tail < kHeaderSize || head > size || tail > size) return records;
    if (tail >= head) {
        collect(fd, head, tail, records);
    } else {
        collect(fd, head, size, records);
        collect(fd, kHeaderSize, tail, records);
    }
    return records;
}

}  // namespace

int shrinkRing(const std::string &path, uint64_t excess)
{
    struct stat held;
    UniqueFd in = openLockedRing(path, false, held);
    if (!in) return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    const std::vector<Span> records = liveRecords(in.get());
    size_t first = 0;
    for (uint64_t skipped = 0; first < records.size() && skipped < excess; ++first) skipped += records[first].length;

    std::string content = headerBytes(kHeaderSize, kHeaderSize);
    for (size_t i = first; i < records.size(); ++i) {
        if (records[i].length > kMaxCopiedRecord) continue;
        const size_t at = content.size();
        content.resize(at + records[i].length);
        if (!readAt(in.get(), records[i].offset, content.data() + at, records[i].length)) {
            content.resize(at);
            break;
        }
    }
    const uint32_t tail = htobe32(static_cast<uint32_t>(content.size()));
    memcpy(content.data() + kTailOffset, &tail, sizeof tail);

    char tempPath[1024];
    if (SLIBTempNameGet(path.c_str(), tempPath, sizeof tempPath) != 0) return -1;
    UniqueFd out;
    if (!withRetries([&] {
            out.reset(open(tempPath, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0600));
            return static_cast<bool>(out);
        }))
        return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "open(%s)", tempPath);
    if (!writeAt(out.get(), 0, content.data(), content.size()) || fsync(out.get()) != 0) {
        const int result = ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "write(%s)", tempPath);
        unlink(tempPath);
        return result;
    }
    out.reset();
    if (rename(tempPath, path.c_str()) != 0) {
        const int result = ZOLT_FAIL_ERRNO(-1, SLIB_E_RENAME, "rename(%s, %s)", tempPath, path.c_str());
        unlink(tempPath);
        return result;
    }
    chmod(path.c_str(), 0600);
    return 0;
}

}  // namespace zolt::eventlog
