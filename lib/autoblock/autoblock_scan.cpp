// The walk over the block list: the file mapped in windows of 64 KiB (or read in blocks of
// that size, for the library's own callers), each live record handed to the descriptor's
// action.
#include "autoblock/autoblock_scan.h"

#include <errno.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include <zolt/autoblock.h>
#include <zolt/error.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "common/write_out.h"

namespace {

constexpr char kModule[] = "autoblock_mmap_process";
constexpr size_t kRecordSize = sizeof(AUTOBLOCKRECORD);
static_assert(kRecordSize == 8 && ZOLT_AUTOBLOCK_WINDOW % 4096 == 0);
constexpr size_t kWindowRecords = ZOLT_AUTOBLOCK_WINDOW / kRecordSize;

int badParameters(int line)
{
    zolt::logf(LOG_ERR, "%s:%d Bad parameters", kModule, line);
    return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
}

bool argumentsFit(const AUTOBLOCKMMAP &desc, int fd, const void *arg)
{
    switch (desc.iType) {
    case AUTOBLOCK_TYPE_CALLBACK: return desc.pfnCallback != nullptr;
    case AUTOBLOCK_TYPE_COPY_BUT_ONE:
    case AUTOBLOCK_TYPE_COPY_BUT_SET: return fd >= 0 && arg;
    // Clearing writes through the mapping: it must be writable.
    case AUTOBLOCK_TYPE_CLEAR: return arg && (desc.iProt & PROT_WRITE);
    case AUTOBLOCK_TYPE_FIND: return arg != nullptr;
    default: return false;
    }
}

bool inSet(const uint32_t *set, uint32_t addr)
{
    for (; *set != 0; ++set) {
        if (*set == addr) return true;
    }
    return false;
}

class Scan {
public:
    Scan(const AUTOBLOCKMMAP &desc, int fd, void *arg) : desc_(desc), fd_(fd), arg_(arg) {}

    // Maps the first size bytes window by window. 1 (a match stopped the walk), 0 or -1.
    int mapped(int listFd, uint64_t size)
    {
        for (uint64_t offset = 0; offset < size; offset += ZOLT_AUTOBLOCK_WINDOW) {
            const uint64_t length = std::min<uint64_t>(ZOLT_AUTOBLOCK_WINDOW, size - offset);
            if (offset + length <= static_cast<uint64_t>(std::max(desc_.iStartOffset, 0))) continue;
            void *window = mmap(nullptr, length, desc_.iProt, desc_.iFlags, listFd, static_cast<off_t>(offset));
            if (window == MAP_FAILED) {
                zolt::logf(LOG_ERR, "%s:%d mmap() failed!! errno=[%d/%m]", kModule, __LINE__, errno);
                return ZOLT_FAIL_QUIET(-1, SLIB_E_MMAP);
            }
            const int result = visit(static_cast<AUTOBLOCKRECORD *>(window), offset, length);
            munmap(window, length);
            if (result != 0) return result;
        }
        return flush() ? 0 : -1;
    }

    // Reads the first size bytes a window's worth at a time (the same blocks as mapped());
    // a partial record at the end is left alone.
    int read(int listFd, uint64_t size)
    {
        std::unique_ptr<AUTOBLOCKRECORD[]> block(new AUTOBLOCKRECORD[kWindowRecords]);
        char *bytes = reinterpret_cast<char *>(block.get());
        for (uint64_t offset = 0; offset < size; offset += ZOLT_AUTOBLOCK_WINDOW) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(ZOLT_AUTOBLOCK_WINDOW, size - offset));
            size_t held = 0;
            while (held < want) {
                const ssize_t n = pread(listFd, bytes + held, want - held, static_cast<off_t>(offset + held));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", desc_.szPath);
                if (n == 0) break;  // the file is shorter than asked for: only what it holds
                held += static_cast<size_t>(n);
            }
            const uint64_t length = held / kRecordSize * kRecordSize;
            // A copy of all records but one address is filtered in the block it was read
            // into and written from there: no second buffer.
            const int result = desc_.iType == AUTOBLOCK_TYPE_COPY_BUT_ONE ? copyInPlace(block.get(), offset, length)
                                                                         : visit(block.get(), offset, length);
            if (result != 0) return result;
            if (held < want) break;
        }
        return flush() ? 0 : -1;
    }

private:
    bool live(const AUTOBLOCKRECORD &rec) const
    {
        if (rec.iTime == 0 || rec.iAddr == 0) return false;
        return desc_.iExpireSecs == 0 ||
               static_cast<int64_t>(desc_.tNow) < static_cast<int64_t>(rec.iTime) + desc_.iExpireSecs;
    }

    int visit(AUTOBLOCKRECORD *records, uint64_t offset, uint64_t length)
    {
        // Records that end at or before the start offset are skipped.
        const uint64_t first = firstRecord(offset);
        const uint64_t count = length / kRecordSize;
        if (desc_.iType == AUTOBLOCK_TYPE_COPY_BUT_ONE && first < count)
            return copyAllBut(records + first, count - first, *static_cast<const uint32_t *>(arg_));
        for (uint64_t i = first; i < count; ++i) {
            if (!live(records[i])) continue;
            const int result = act(records[i]);
            if (result != 0) return result;
        }
        return 0;
    }

    // Type 1, the walk of every block to be copied, as one tight loop: a record is kept when
    // it is live (its time at least the first unexpired time, its address not 0) and not of
    // addr. The kept records go to out, which may be records itself (each goes to the same
    // place or an earlier one). The number kept.
    size_t keepAllBut(const AUTOBLOCKRECORD *records, uint64_t count, uint32_t addr, AUTOBLOCKRECORD *out) const
    {
        const int64_t firstLive =
            desc_.iExpireSecs == 0 ? 1 : std::max<int64_t>(1, int64_t{desc_.tNow} - desc_.iExpireSecs + 1);
        if (firstLive > int64_t{UINT32_MAX}) return 0;  // everything has expired
        const uint32_t minTime = static_cast<uint32_t>(firstLive);
        size_t n = 0;
        for (uint64_t i = 0; i < count; ++i) {
            const AUTOBLOCKRECORD rec = records[i];
            if (rec.iTime < minTime || rec.iAddr == 0 || rec.iAddr == addr) continue;
            out[n++] = rec;
        }
        return n;
    }

    // Type 1 on a mapped window: the kept records are gathered for the next flush (a
    // window's records always fit the room left after one).
    int copyAllBut(const AUTOBLOCKRECORD *records, uint64_t count, uint32_t addr)
    {
        if (outCount_ + count > kWindowRecords && !flush()) return -1;
        outCount_ += keepAllBut(records, count, addr, outBuffer() + outCount_);
        return 0;
    }

    // Type 1 on a block read into records: filtered where it stands, then written out.
    int copyInPlace(AUTOBLOCKRECORD *records, uint64_t offset, uint64_t length)
    {
        const uint64_t first = firstRecord(offset);
        const uint64_t count = length / kRecordSize;
        if (first >= count) return 0;
        const size_t kept = keepAllBut(records + first, count - first, *static_cast<const uint32_t *>(arg_), records);
        const std::string_view bytes(reinterpret_cast<const char *>(records), kept * kRecordSize);
        return bytes.empty() || zolt::writeAll(fd_, bytes) ? 0 : -1;
    }

    // The index in a window at offset of its first record that does not end at or before
    // the descriptor's start offset.
    uint64_t firstRecord(uint64_t offset) const
    {
        const uint64_t start = static_cast<uint64_t>(std::max(desc_.iStartOffset, 0));
        return start <= offset ? 0 : (start - offset) / kRecordSize;
    }

    AUTOBLOCKRECORD *outBuffer()
    {
        if (!out_) out_.reset(new AUTOBLOCKRECORD[kWindowRecords]);
        return out_.get();
    }

    int act(AUTOBLOCKRECORD &rec)
    {
        const uint32_t *addr = static_cast<const uint32_t *>(arg_);
        switch (desc_.iType) {
        case AUTOBLOCK_TYPE_CALLBACK: return desc_.pfnCallback(fd_, &rec, arg_) == 1 ? 1 : 0;
        case AUTOBLOCK_TYPE_COPY_BUT_ONE: return rec.iAddr == *addr ? 0 : copy(rec);
        case AUTOBLOCK_TYPE_COPY_BUT_SET: return inSet(addr, rec.iAddr) ? 0 : copy(rec);
        case AUTOBLOCK_TYPE_CLEAR:
            if (rec.iAddr == *addr) rec = AUTOBLOCKRECORD{};
            return 0;
        default: return rec.iAddr == *addr ? 1 : 0;
        }
    }

    int copy(const AUTOBLOCKRECORD &rec)
    {
        outBuffer()[outCount_++] = rec;
        if (outCount_ < kWindowRecords) return 0;
        return flush() ? 0 : -1;
    }

    bool flush()
    {
        if (outCount_ == 0) return true;
        const std::string_view bytes(reinterpret_cast<const char *>(out_.get()), outCount_ * kRecordSize);
        const bool ok = zolt::writeAll(fd_, bytes);
        outCount_ = 0;
        return ok;
    }

    const AUTOBLOCKMMAP &desc_;
    int fd_;
    void *arg_;
    // Copies (types 1 and 2) are gathered here and written a window's worth at a time.
    std::unique_ptr<AUTOBLOCKRECORD[]> out_;
    size_t outCount_ = 0;
};

int scanList(const AUTOBLOCKMMAP *desc, int fd, void *arg)
{
    if (!desc || desc->iFileSize <= 0) return badParameters(__LINE__);
    const int listFd = AutoBlockFileOpen(desc->szPath, desc->iOpenFlags, desc->iLockOp);
    if (listFd < 0) return -1;
    struct Closer {
        int fd;
        ~Closer() { AutoBlockFileClose(fd); }
    } closer{listFd};
    if (!argumentsFit(*desc, fd, arg)) return badParameters(__LINE__);

    // Only what the file holds now is mapped: a list that shrank since its size was taken
    // would make the bytes past its end fault when touched.
    struct stat st {};
    if (fstat(listFd, &st) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_STAT, "fstat(%s)", desc->szPath);
    const uint64_t size = std::min<uint64_t>(static_cast<uint64_t>(desc->iFileSize), static_cast<uint64_t>(st.st_size));
    Scan scan(*desc, fd, arg);
    return scan.mapped(listFd, size);
}

}  // namespace

namespace zolt::autoblock {

int readScan(const AUTOBLOCKMMAP &desc, int listFd, int fd, void *arg)
{
    if (desc.iFileSize <= 0 || desc.iType == AUTOBLOCK_TYPE_CLEAR || !argumentsFit(desc, fd, arg))
        return badParameters(__LINE__);
    Scan scan(desc, fd, arg);
    return scan.read(listFd, static_cast<uint64_t>(desc.iFileSize));
}

}  // namespace zolt::autoblock

extern "C" int AutoBlockIMmapProcess(const AUTOBLOCKMMAP *pDesc, int iFd, void *pArg)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return scanList(pDesc, iFd, pArg); });
}
