/*
 * Emulates the flash chip on the mapped image. Each MTD device is a Window into the image, placed
 * at start from the FIS directory (NOR) or from the table file beside the image (msys). read,
 * write and request are the entry points: each counts the access, answers EIO once the FaultList
 * reports the chip dead, consumes any armed fault of its kind, and passes bytes through
 * FaultList::admit so that a power cut can stop a write or an erase part way. Erase, lock,
 * geometry and directory requests change the image or the windows in place, and msys layout
 * changes are saved to the table at once.
 */
#include "flash_chip.h"

#include <mtd/mtd-user.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <zolt/mtd.h>

#include "kernel_abi.h"

namespace zolt::sim {

// These records are filled by memcpy from request arguments and from the image, so their sizes
// must be exactly the byte counts the requests and the directory use.
static_assert(sizeof(ZOLTFISENTRY) == ZOLT_FIS_ENTRY_SIZE);
static_assert(sizeof(ZOLTFISUPDATE) == 28);
static_assert(sizeof(ZOLTMTDGEOMETRY) == 8);

// locked_ holds one flag per erase block of the whole chip, all starting at the profile's
// lockedAtStart.
FlashChip::FlashChip(const ApplianceProfile &profile, uint8_t *image, FaultList &faults, std::string tablePath)
    : profile_(profile), image_(image), faults_(faults), tablePath_(std::move(tablePath)),
      windows_(profile.parts.size()), locked_(profile.size / profile.eraseSize, profile.lockedAtStart),
      counters_(profile.parts.size())
{
    if (profile_.kind == FlashKind::Nor) loadNorWindows();
    else loadTable();
}

// Like the kernel's partition parser at boot: each device covers the directory entry of
// its partition's name; a partition the directory does not describe sensibly keeps the
// profile's place.
void FlashChip::loadNorWindows()
{
    const int fis = profile_.fisIndex();
    const uint64_t dirStart = profile_.parts[fis].base - profile_.base;
    const uint64_t dirEnd = dirStart + profile_.parts[fis].size;
    for (size_t i = 0; i < windows_.size(); ++i) {
        const PartitionSpec &layout = profile_.parts[i];
        // The profile's place is set first, so a device with no usable directory entry keeps it;
        // NOR windows carry no data length.
        windows_[i] = {layout.base - profile_.base, layout.size, 0};
        for (uint64_t at = dirStart; at + ZOLT_FIS_ENTRY_SIZE <= dirEnd; at += ZOLT_FIS_ENTRY_SIZE) {
            ZOLTFISENTRY e;
            std::memcpy(&e, image_ + at, sizeof e);
            // A name starting with 0xFF is erased flash and ends the directory.
            if (static_cast<unsigned char>(e.name[0]) == 0xFF) break;
            if (strncmp(e.name, layout.name.c_str(), sizeof e.name) != 0) continue;
            uint64_t base = ZOLTBE32(e.flash_base), size = ZOLTBE32(e.size);
            // An entry is taken only if it lies wholly inside the chip. The directory lives in the
            // mapped image, so a rewritten entry moves the device at every later start, while a
            // geometry request moves it only until the emulator restarts.
            if (base >= profile_.base && base - profile_.base + size <= profile_.size) windows_[i] = {base - profile_.base, size, 0};
            break;
        }
    }
}

void FlashChip::loadTable()
{
    // Without a table file the chip counts as formatted to its full size, and the devices sit back
    // to back in profile order.
    formattedUnits_ = profile_.size / ZOLT_MSYS_UNIT_SIZE;
    uint64_t at = 0;
    for (size_t i = 0; i < windows_.size(); ++i) {
        windows_[i] = {at, profile_.parts[i].size, profile_.parts[i].dataLength};
        at += profile_.parts[i].size;
    }
    std::ifstream in(tablePath_);
    std::string word;
    // A file that is missing or does not begin with "units" keeps these defaults. Windows after
    // the last complete size and length pair keep their default place.
    if (!(in >> word) || word != "units" || !(in >> formattedUnits_)) return;
    at = 0;
    for (Window &w : windows_) {
        if (!(in >> w.size >> w.dataLength)) break;
        w.offset = at;
        at += w.size;
    }
}

void FlashChip::saveTable() const
{
    if (profile_.kind != FlashKind::Msys) return;
    std::ofstream out(tablePath_, std::ios::trunc);
    out << "units " << formattedUnits_ << '\n';
    // The layout is "units N" and then one "size dataLength" line per device in order, which is
    // what loadTable reads.
    for (const Window &w : windows_) out << w.size << ' ' << w.dataLength << '\n';
}

void FlashChip::resetCounters()
{
    for (FlashCounters &c : counters_) c = {};
}

ssize_t FlashChip::read(int dev, uint64_t offset, char *buf, size_t len)
{
    ++counters_[dev].requests;
    // The request is counted even when the chip is dead.
    if (faults_.dead()) return -EIO;
    const Window &w = windows_[dev];
    // A read at or past the window's end returns 0 (end of file). A read that runs over the end is
    // clipped to the window.
    if (offset >= w.size) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, w.size - offset));
    std::memcpy(buf, image_ + w.offset + offset, n);
    counters_[dev].bytesRead += n;
    // Only a read that returns data consumes a corrupt-read fault, and only the first byte
    // returned is altered.
    if (n > 0 && faults_.take(FaultKind::CorruptRead, devName(dev))) buf[0] ^= 0x01;
    return static_cast<ssize_t>(n);
}

ssize_t FlashChip::write(int dev, uint64_t offset, const char *buf, size_t len)
{
    ++counters_[dev].requests;
    if (faults_.dead()) return -EIO;
    // The write fault is consumed before any other check, so even a zero-length or out-of-range
    // write spends it.
    if (int err = faults_.take(FaultKind::Write, devName(dev))) return -err;
    Window &w = windows_[dev];
    if (len == 0) return 0;
    if (offset >= w.size) return -ENOSPC;
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, w.size - offset));
    const uint64_t at = w.offset + offset;
    // Every erase block the write touches must be unlocked. For example, with 0x10000-byte blocks,
    // 0x20 bytes at chip offset 0x1FFF0 touch blocks 1 and 2.
    for (uint64_t b = at / profile_.eraseSize; b <= (at + n - 1) / profile_.eraseSize; ++b)
        if (locked_[b]) return -EROFS;
    // admit may shorten the write to what the power budget still allows. A result of 0 means the
    // chip is cut, and nothing is written.
    n = static_cast<size_t>(faults_.admit(n));
    if (n == 0) return -EIO;
    counters_[dev].bytesProgrammed += n;
    uint8_t *dst = image_ + at;
    if (profile_.kind == FlashKind::Nor) {
        // NOR programming ANDs the new bytes into the old ones, so bits only go from 1 to 0 until
        // the next erase.
        for (size_t i = 0; i < n; ++i) dst[i] &= static_cast<uint8_t>(buf[i]);
    } else {
        std::memcpy(dst, buf, n);
        // The data length grows to the furthest byte written and never shrinks here.
        w.dataLength = std::max<uint64_t>(w.dataLength, offset + n);
    }
    return static_cast<ssize_t>(n);
}

int FlashChip::checkRange(int dev, uint64_t start, uint64_t len) const
{
    const Window &w = windows_[dev];
    // Erase and lock ranges must be whole blocks: nonzero and inside the window, with the start,
    // the length and the window's place on the chip all multiples of the erase size.
    if (len == 0 || start + len > w.size || start % profile_.eraseSize != 0 || len % profile_.eraseSize != 0 ||
        (w.offset + start) % profile_.eraseSize != 0)
        return -EINVAL;
    return 0;
}

int FlashChip::erase(int dev, uint64_t start, uint64_t len)
{
    ++counters_[dev].eraseRequests;
    // The erase fault is taken before the range is checked, so a bad range still spends it.
    if (int err = faults_.take(FaultKind::Erase, devName(dev))) return -err;
    if (int rc = checkRange(dev, start, len)) return rc;
    const uint64_t at = windows_[dev].offset + start;
    // All blocks are checked before any is erased, so a locked block anywhere leaves the whole
    // range untouched.
    for (uint64_t b = at / profile_.eraseSize; b < (at + len) / profile_.eraseSize; ++b)
        if (locked_[b]) return -EROFS;
    for (uint64_t b = at; b < at + len; b += profile_.eraseSize) {
        // Blocks are erased in order. A cut part way leaves the earlier blocks erased and the rest
        // as they were, and the request reports EIO.
        if (!eraseBlockAt(dev, b)) return -EIO;
    }
    return 0;
}

// One block's erase under the power budget: a block whose erase has begun ends erased.
bool FlashChip::eraseBlockAt(int dev, uint64_t at)
{
    const uint64_t spent = faults_.admit(profile_.eraseSize);
    if (spent > 0) {
        std::memset(image_ + at, 0xFF, profile_.eraseSize);
        ++counters_[dev].blocksErased;
    }
    // Suppose 0x8000 bytes of budget are left and blocks are 0x10000 bytes. admit gives 0x8000,
    // the whole block is erased and counted, and false is returned.
    return spent == profile_.eraseSize;
}

int FlashChip::setLock(int dev, uint64_t start, uint64_t len, bool lock)
{
    if (int rc = checkRange(dev, start, len)) return rc;
    const uint64_t at = windows_[dev].offset + start;
    // Locking and unlocking only set the per-block flags that write and erase check, whatever the
    // blocks' current state.
    for (uint64_t b = at / profile_.eraseSize; b < (at + len) / profile_.eraseSize; ++b) locked_[b] = lock;
    return 0;
}

int FlashChip::setGeometry(int dev, const void *data)
{
    // The geometry request exists only on NOR chips.
    if (profile_.kind != FlashKind::Nor) return -ENOTTY;
    ZOLTMTDGEOMETRY g;
    std::memcpy(&g, data, sizeof g);
    // Both fields arrive big-endian as absolute addresses and are turned into chip offsets once
    // validated.
    const uint64_t base = ZOLTBE32(g.flash_base), size = ZOLTBE32(g.size);
    if (base < profile_.base || size == 0 || base - profile_.base + size > profile_.size ||
        (base - profile_.base) % profile_.eraseSize != 0 || size % profile_.eraseSize != 0)
        return -EINVAL;
    // Only the window moves. The directory is not touched, so the move lasts until the next start,
    // and the data length restarts at 0.
    windows_[dev] = {base - profile_.base, size, 0};
    return 0;
}

// The kernel rewrites the directory block itself, whatever the block's lock.
int FlashChip::setFisEntry(int dev, const void *data)
{
    // Only the directory's own device accepts this request.
    if (profile_.kind != FlashKind::Nor || dev != profile_.fisIndex()) return -EINVAL;
    ZOLTFISUPDATE u;
    std::memcpy(&u, data, sizeof u);
    // The name must be nonempty and end inside its field, so the strncmp below stays within it.
    if (memchr(u.szName, '\0', sizeof u.szName) == nullptr || u.szName[0] == '\0') return -EINVAL;
    const Window &w = windows_[dev];
    for (uint64_t at = 0; at + ZOLT_FIS_ENTRY_SIZE <= w.size; at += ZOLT_FIS_ENTRY_SIZE) {
        uint8_t *raw = image_ + w.offset + at;
        // An 0xFF first byte is the end marker, and the names after it are not searched.
        if (raw[0] == 0xFF) break;
        ZOLTFISENTRY e;
        std::memcpy(&e, raw, sizeof e);
        if (strncmp(e.name, u.szName, sizeof e.name) != 0) continue;
        // Only the base, size and data length change. Memory base and entry point keep their
        // stored values.
        e.flash_base = u.flash_base;
        e.size = u.size;
        e.data_length = u.data_length;
        // The window's start is taken as the directory block, and the entry is patched at its
        // offset inside it.
        return rewriteDirectoryBlock(dev, w.offset, at, e);
    }
    // No entry with that name gives ENOENT.
    return -ENOENT;
}

// The kernel rewrites a directory entry as flash allows: the block is read, changed in
// memory, erased and programmed again with its entries up to the end marker.
int FlashChip::rewriteDirectoryBlock(int dev, uint64_t blockAt, uint64_t entryAt, const ZOLTFISENTRY &entry)
{
    // The block is copied first because the erase below wipes it.
    std::vector<uint8_t> block(image_ + blockAt, image_ + blockAt + profile_.eraseSize);
    std::memcpy(block.data() + entryAt, &entry, sizeof entry);
    // Entries are counted after the patch, up to the first 0xFF, and only these are programmed
    // back. With three entries, used is three entry sizes and the rest of the block stays 0xFF.
    uint64_t used = 0;
    while (used + ZOLT_FIS_ENTRY_SIZE <= block.size() && block[used] != 0xFF) used += ZOLT_FIS_ENTRY_SIZE;
    if (!eraseBlockAt(dev, blockAt)) return -EIO;
    const uint64_t programmed = faults_.admit(used);
    // The freshly erased block is programmed by plain copy. Under a power cut only the admitted
    // prefix of the entries lands, and EIO is returned.
    std::memcpy(image_ + blockAt, block.data(), programmed);
    counters_[dev].bytesProgrammed += programmed;
    return programmed == used ? 0 : -EIO;
}

int FlashChip::format(const void *data)
{
    if (profile_.kind != FlashKind::Msys) return -ENOTTY;
    uint32_t be;
    std::memcpy(&be, data, sizeof be);
    // The unit count arrives big-endian and must be between 1 and the number of units the chip
    // holds.
    const uint32_t units = ZOLTBE32(be);
    if (units == 0 || units > profile_.size / ZOLT_MSYS_UNIT_SIZE) return -EINVAL;
    // Formatting erases the whole image, not just the devices' data.
    std::memset(image_, 0xFF, profile_.size);
    formattedUnits_ = units;
    for (Window &w : windows_) w = {};
    // After a format, device 0 spans every formatted unit and the other devices are empty until a
    // partition request.
    windows_[0].size = static_cast<uint64_t>(units) * ZOLT_MSYS_UNIT_SIZE;
    // The table is saved at once, so a restart finds the new layout.
    saveTable();
    return 0;
}

int FlashChip::partition(const void *data)
{
    if (profile_.kind != FlashKind::Msys) return -ENOTTY;
    uint32_t counts[ZOLT_MSYS_PARTS];
    std::memcpy(counts, data, sizeof counts);
    uint64_t total = 0;
    // Counts are converted from big-endian in place while they are summed; the 64-bit total cannot
    // wrap. The request needs exactly ZOLT_MSYS_PARTS devices and may not use more units than were
    // formatted.
    for (uint32_t &c : counts) total += (c = ZOLTBE32(c));
    if (total > formattedUnits_ || windows_.size() != ZOLT_MSYS_PARTS) return -EINVAL;
    uint64_t at = 0;
    for (size_t i = 0; i < ZOLT_MSYS_PARTS; ++i) {
        // Devices are laid out back to back from the chip's start, in request order. With first
        // counts 2 and 3, device 0 takes units 0 and 1 and device 1 takes units 2 to 4. Every data
        // length restarts at 0.
        windows_[i] = {at, static_cast<uint64_t>(counts[i]) * ZOLT_MSYS_UNIT_SIZE, 0};
        at += windows_[i].size;
    }
    saveTable();
    return 0;
}

int FlashChip::readTable(void *data) const
{
    if (profile_.kind != FlashKind::Msys) return -ENOTTY;
    uint32_t pairs[2 * ZOLT_MSYS_PARTS] = {};
    for (size_t i = 0; i < ZOLT_MSYS_PARTS && i < windows_.size(); ++i) {
        // The answer holds one big-endian (size, data length) pair per device, each cut to 32
        // bits. Pairs past the device count stay 0.
        pairs[2 * i] = ZOLTBE32(static_cast<uint32_t>(windows_[i].size));
        pairs[2 * i + 1] = ZOLTBE32(static_cast<uint32_t>(windows_[i].dataLength));
    }
    std::memcpy(data, pairs, sizeof pairs);
    return 0;
}

int FlashChip::request(int dev, unsigned int cmd, void *data)
{
    ++counters_[dev].requests;
    if (faults_.dead()) return -EIO;
    // The ioctl fault is taken before the command is decoded, so an erase request can be failed by
    // an ioctl fault here or by an erase fault in erase.
    if (int err = faults_.take(FaultKind::Ioctl, devName(dev))) return -err;
    switch (cmd) {
    case MEMGETINFO: {
        mtd_info_user info{};
        info.type = profile_.kind == FlashKind::Nor ? MTD_NORFLASH : MTD_NANDFLASH;
        info.flags = MTD_CAP_NORFLASH;
        // The size is reported in 32 bits. A writesize of 1 says that any single byte can be
        // programmed.
        info.size = static_cast<uint32_t>(windows_[dev].size);
        info.erasesize = profile_.eraseSize;
        info.writesize = 1;
        std::memcpy(data, &info, sizeof info);
        return 0;
    }
    case MEMGETREGIONCOUNT: {
        int regions = 0;  // one uniform erase block size
        std::memcpy(data, &regions, sizeof regions);
        return 0;
    }
    case MEMERASE: {
        erase_info_user e;
        std::memcpy(&e, data, sizeof e);
        return erase(dev, e.start, e.length);
    }
    case MEMLOCK:
    case MEMUNLOCK: {
        erase_info_user e;
        std::memcpy(&e, data, sizeof e);
        // MEMLOCK sets the flags and MEMUNLOCK clears them, under the same range rules.
        return setLock(dev, e.start, e.length, cmd == MEMLOCK);
    }
    case ZOLT_MTD_SET_GEOMETRY: return setGeometry(dev, data);
    case ZOLT_MTD_SET_FIS_ENTRY: return setFisEntry(dev, data);
    case ZOLT_SIM_MTD_FORMAT: return format(data);
    case ZOLT_SIM_MTD_PARTITION: return partition(data);
    case ZOLT_SIM_MTD_READ_TABLE: return readTable(data);
    case ZOLT_MTD_PARTITION:
    case ZOLT_MTD_READ_TABLE:
        // The argument lies behind the pointer, beyond what the encoding lets through:
        // only the kernel-call shim's forms of these requests carry it.
        return -EINVAL;
    default: return -ENOTTY;
    }
}

}  // namespace zolt::sim
