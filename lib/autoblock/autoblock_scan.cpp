// The walk over the block list: the file mapped in windows of 64 KiB, each live record
// handed to the descriptor's action.
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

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
// Copied records are gathered and written in blocks of this size, not 8 bytes a call.
constexpr size_t kOutputBlock = 65536;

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

    // 1 (a match stopped the walk), 0 or -1.
    int run(int listFd, uint64_t size)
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

private:
    bool live(const AUTOBLOCKRECORD &rec) const
    {
        if (rec.iTime == 0 || rec.iAddr == 0) return false;
        return desc_.iExpireSecs == 0 ||
               static_cast<int64_t>(desc_.tNow) < static_cast<int64_t>(rec.iTime) + desc_.iExpireSecs;
    }

    int visit(AUTOBLOCKRECORD *records, uint64_t offset, uint64_t length)
    {
        const uint64_t count = length / kRecordSize;
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t end = offset + (i + 1) * kRecordSize;
            if (end <= static_cast<uint64_t>(std::max(desc_.iStartOffset, 0)) || !live(records[i])) continue;
            const int result = act(records[i]);
            if (result != 0) return result;
        }
        return 0;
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
        out_.append(reinterpret_cast<const char *>(&rec), kRecordSize);
        if (out_.size() < kOutputBlock) return 0;
        return flush() ? 0 : -1;
    }

    bool flush()
    {
        const bool ok = out_.empty() || zolt::writeAll(fd_, out_);
        out_.clear();
        return ok;
    }

    const AUTOBLOCKMMAP &desc_;
    int fd_;
    void *arg_;
    std::string out_;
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
    return scan.run(listFd, size);
}

}  // namespace

extern "C" int AutoBlockIMmapProcess(const AUTOBLOCKMMAP *pDesc, int iFd, void *pArg)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return scanList(pDesc, iFd, pArg); });
}
