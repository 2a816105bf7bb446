/*
 * Loads a simulated appliance's profile and checks it, throwing std::runtime_error naming the path
 * and key at the first problem. ProfileReader turns each lookup into text or numbers with
 * defaults. load reads the flash chip, then one to eight partitions laid end to end by default,
 * then the RAID state and members.
 */
#include "appliance_profile.h"

#include <sstream>
#include <stdexcept>

#include "profile_value.h"

namespace zolt::sim {

namespace {

class ProfileReader {
public:
    explicit ProfileReader(std::string path) : path_(std::move(path)) {}

    // Each lookup calls zoltSimProfileValue with a 1024-byte buffer: 1 means found, a negative
    // result means the value did not fit. Only 1 counts as present here, so required reports an
    // overlong value as missing.
    bool has(const std::string &key) const
    {
        char buf[1024];
        return zoltSimProfileValue(path_.c_str(), key.c_str(), buf, sizeof buf) == 1;
    }
    std::string text(const std::string &key, const std::string &fallback) const
    {
        char buf[1024];
        int rc = zoltSimProfileValue(path_.c_str(), key.c_str(), buf, sizeof buf);
        if (rc < 0) throw std::runtime_error(path_ + ": value of " + key + " too long");
        return rc == 1 ? std::string(buf) : fallback;
    }
    std::string required(const std::string &key) const
    {
        // A key present with an empty value passes and yields "".
        if (!has(key)) throw std::runtime_error(path_ + ": " + key + " is missing");
        return text(key, "");
    }
    uint64_t number(const std::string &key, uint64_t fallback) const
    {
        std::string t = text(key, "");
        // Absent or empty gives the fallback. Base 0 takes hex and octal prefixes and all text
        // must be used: "0x20000" gives 131072, "12k" throws.
        if (t.empty()) return fallback;
        try {
            size_t used = 0;
            unsigned long long v = std::stoull(t, &used, 0);
            if (used == t.size()) return v;
        } catch (const std::exception &) {
        }
        throw std::runtime_error(path_ + ": " + key + "=" + t + " is not a number");
    }
    int signedNumber(const std::string &key, int fallback) const
    {
        std::string t = text(key, "");
        if (t.empty()) return fallback;
        try {
            size_t used = 0;
            // Base 10 only; values outside int are reported as not a number.
            int v = std::stoi(t, &used, 10);
            if (used == t.size()) return v;
        } catch (const std::exception &) {
        }
        throw std::runtime_error(path_ + ": " + key + "=" + t + " is not a number");
    }
    uint32_t number32(const std::string &key, uint64_t fallback) const
    {
        uint64_t v = number(key, fallback);
        if (v > 0xFFFFFFFFull) throw std::runtime_error(path_ + ": " + key + " exceeds 32 bits");
        return static_cast<uint32_t>(v);
    }

private:
    std::string path_;
};

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

ApplianceProfile ApplianceProfile::load(const std::string &path)
{
    ProfileReader r(path);
    ApplianceProfile p;
    p.name = r.text("PROFILE", "custom");
    // "none" is read as a NOR chip.
    std::string kind = r.text("FLASH_KIND", "nor");
    if (kind == "msys") p.kind = FlashKind::Msys;
    else if (kind == "nor" || kind == "none") p.kind = FlashKind::Nor;
    else throw std::runtime_error(path + ": FLASH_KIND must be nor, msys or none");
    p.base = r.number32("FLASH_BASE", 0);
    p.size = r.number32("FLASH_SIZE", 0);
    p.eraseSize = r.number32("FLASH_ERASE_SIZE", 0);
    p.lockedAtStart = r.number("FLASH_LOCKED", 0) != 0;
    p.timing.eraseUsPerBlock = r.number("FLASH_ERASE_US", p.timing.eraseUsPerBlock);
    p.timing.programNsPerWord = r.number("FLASH_PROGRAM_NS_PER_WORD", p.timing.programNsPerWord);
    p.timing.readNsPerWord = r.number("FLASH_READ_NS_PER_WORD", p.timing.readNsPerWord);
    p.timing.wordBytes = r.number("FLASH_WORD_BYTES", p.timing.wordBytes);
    // Checked in order: word width, chip size against erase size, then the end address. A chip at
    // 0xFF000000 of 0x01000000 bytes ends exactly at 4 GiB and passes.
    if (p.timing.wordBytes == 0) throw std::runtime_error(path + ": FLASH_WORD_BYTES must not be 0");
    if (p.size == 0 || p.eraseSize == 0 || p.size % p.eraseSize != 0)
        throw std::runtime_error(path + ": FLASH_SIZE must be a non-zero multiple of FLASH_ERASE_SIZE");
    if (static_cast<uint64_t>(p.base) + p.size > 0x100000000ull)
        throw std::runtime_error(path + ": the chip runs past the 32-bit address space");
    uint64_t count = r.number("MTD_COUNT", 0);
    if (count == 0 || count > 8) throw std::runtime_error(path + ": MTD_COUNT must be 1 to 8");
    // A partition without BASE starts where the previous one ended. Example: chip base 0x1000000,
    // erase size 0x10000, MTD0 size 0x40000 puts MTD0 at 0x1000000, MTD1 at 0x1040000.
    uint32_t next = p.base;
    for (uint64_t i = 0; i < count; ++i) {
        const std::string k = "MTD" + std::to_string(i) + "_";
        PartitionSpec s;
        s.name = r.required(k + "NAME");
        if (s.name.empty() || s.name.size() > 15) throw std::runtime_error(path + ": " + k + "NAME must have 1 to 15 characters");
        s.base = r.number32(k + "BASE", next);
        s.size = r.number32(k + "SIZE", 0);
        s.dataLength = r.number32(k + "DATALEN", 0);
        s.memBase = r.number32(k + "MEMBASE", s.base);
        s.entryPoint = r.number32(k + "ENTRY", 0);
        // The partition must lie inside the chip, its offset and size whole erase blocks and its
        // data no longer than it; a size of 0 passes.
        if (s.base < p.base || static_cast<uint64_t>(s.base - p.base) + s.size > p.size || s.size % p.eraseSize != 0 ||
            (s.base - p.base) % p.eraseSize != 0 || s.dataLength > s.size)
            throw std::runtime_error(path + ": partition " + s.name + " does not fit the chip's blocks");
        next = s.base + s.size;
        p.parts.push_back(s);
    }
    // Only NOR needs the FIS directory partition; Msys may omit it.
    if (p.kind == FlashKind::Nor && p.fisIndex() < 0)
        throw std::runtime_error(path + ": a NOR flash needs a partition named \"FIS Directory\"");

    p.raid = r.text("RAID", "none");
    if (p.raid != "none" && p.raid != "sync" && p.raid != "degraded" && p.raid != "crashed" && p.raid != "stopped")
        throw std::runtime_error(path + ": RAID must be sync, degraded, crashed, stopped or none");
    p.raidLevel = r.signedNumber("RAID_LEVEL", 1);
    p.raidDisks = static_cast<int>(r.number("RAID_DISKS", 0));
    p.raidSizeKb = r.number("RAID_SIZE_KB", 0);
    std::vector<std::string> names = words(r.text("RAID_MEMBERS", ""));
    std::vector<std::string> states = words(r.text("RAID_MEMBER_STATES", ""));
    std::vector<std::string> slots = words(r.text("RAID_MEMBER_SLOTS", ""));
    // RAID_MEMBERS sets the count; missing states default to "in_sync", missing slots to the
    // index, and extra ones are ignored. Example: members "sda2 sdb2", states "faulty" gives sda2
    // faulty slot "0", sdb2 in_sync slot "1".
    for (size_t i = 0; i < names.size(); ++i)
        p.members.push_back({names[i], i < states.size() ? states[i] : "in_sync",
                             i < slots.size() ? slots[i] : std::to_string(i)});
    return p;
}

int ApplianceProfile::partIndex(const std::string &partName) const
{
    // Names match exactly, case included; the first match wins.
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].name == partName) return static_cast<int>(i);
    return -1;
}

}  // namespace zolt::sim
