/*
 * Builds, prints and dumps the chip image from outside the emulator. initImage writes flash.img,
 * and on msys also msys-table, from the profile. showImage and dumpImage read the image back and
 * find each device's place with places. places follows the rules FlashChip uses at start, so what
 * they show is where the emulator will put each device.
 */
#include "flash_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <zolt/mtd.h>

#include "appliance_profile.h"

namespace zolt::sim {

namespace {

std::vector<uint8_t> readImage(const std::string &path, uint32_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file reads as zero bytes and fails the same size check.
    if (bytes.size() != size) throw std::runtime_error(path + " is missing or not the chip's size");
    return bytes;
}

// Fills out with a pattern that differs from partition to partition and from offset to offset.
void fillPattern(const std::string &name, uint8_t *out, uint32_t len)
{
    // The name is hashed once, and each byte mixes that hash with its offset. Partitions therefore
    // get different patterns, and bytes within one partition vary.
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    for (uint32_t at = 0; at < len; ++at) {
        uint32_t x = h ^ (at * 2654435761u);
        out[at] = static_cast<uint8_t>(x ^ (x >> 15));
    }
}

ZOLTFISENTRY entryFor(const PartitionSpec &s)
{
    ZOLTFISENTRY e{};
    // Copying at most one byte less than the field keeps the name terminated. All numbers are
    // stored big-endian, as the directory holds them.
    std::strncpy(e.name, s.name.c_str(), sizeof e.name - 1);
    e.flash_base = ZOLTBE32(s.base);
    e.mem_base = ZOLTBE32(s.memBase);
    e.size = ZOLTBE32(s.size);
    e.entry_point = ZOLTBE32(s.entryPoint);
    e.data_length = ZOLTBE32(s.dataLength);
    return e;
}

struct Place {
    std::string name;
    uint64_t offset, size, dataLength;
};

// The devices' places as the emulator will find them at its next start.
std::vector<Place> places(const ApplianceProfile &p, const std::vector<uint8_t> &image, const std::string &dir)
{
    std::vector<Place> out;
    if (p.kind == FlashKind::Msys) {
        std::ifstream table(dir + "/msys-table");
        std::string word;
        uint32_t units = 0;
        // The table is used only when it begins with "units" and a count. From the first partition
        // whose size and length line is missing, the profile's values are used.
        bool fromTable = static_cast<bool>(table >> word >> units) && word == "units";
        uint64_t at = 0;
        for (const PartitionSpec &s : p.parts) {
            uint64_t size = s.size, len = s.dataLength;
            if (fromTable && !(table >> size >> len)) fromTable = false;
            // msys devices sit back to back from the chip's start, in profile order.
            out.push_back({s.name, at, size, len});
            at += size;
        }
        return out;
    }
    const PartitionSpec &fis = p.parts[p.fisIndex()];
    for (const PartitionSpec &s : p.parts) {
        Place place{s.name, s.base - p.base, s.size, s.dataLength};
        // As at the chip's start, entries are scanned up to a name starting with 0xFF, and the
        // first entry with the partition's name is kept only if it lies inside the chip.
        for (uint64_t at = fis.base - p.base; at + ZOLT_FIS_ENTRY_SIZE <= fis.base - p.base + fis.size; at += ZOLT_FIS_ENTRY_SIZE) {
            ZOLTFISENTRY e;
            std::memcpy(&e, image.data() + at, sizeof e);
            if (static_cast<uint8_t>(e.name[0]) == 0xFF) break;
            if (std::strncmp(e.name, s.name.c_str(), sizeof e.name) != 0) continue;
            uint64_t base = ZOLTBE32(e.flash_base);
            if (base >= p.base && base - p.base + ZOLTBE32(e.size) <= p.size)
                place = {s.name, base - p.base, ZOLTBE32(e.size), ZOLTBE32(e.data_length)};
            break;
        }
        out.push_back(place);
    }
    return out;
}

}  // namespace

int initImage(const std::string &dir)
{
    ApplianceProfile p = ApplianceProfile::load(dir + "/profile");
    // Unwritten flash is 0xFF, as after an erase.
    std::vector<uint8_t> image(p.size, 0xFF);
    for (const PartitionSpec &s : p.parts) {
        if (s.name == "FIS Directory") continue;
        // Only the first dataLength bytes at the profile base get the pattern, and the rest stays
        // erased. The directory is skipped so that its 0xFF background ends the list after the
        // entries written below.
        fillPattern(s.name, image.data() + (s.base - p.base), s.dataLength);
    }
    if (p.kind == FlashKind::Nor) {
        uint32_t at = p.parts[p.fisIndex()].base - p.base;
        // One entry per profile partition, including the directory's own, is written from the
        // directory's start. The next slot stays 0xFF and ends the list.
        for (const PartitionSpec &s : p.parts) {
            ZOLTFISENTRY e = entryFor(s);
            std::memcpy(image.data() + at, &e, sizeof e);
            at += ZOLT_FIS_ENTRY_SIZE;
        }
    } else {
        std::ofstream table(dir + "/msys-table", std::ios::trunc);
        // The table starts with the full chip's unit count and the profile's sizes, in the form
        // loadTable reads.
        table << "units " << p.size / ZOLT_MSYS_UNIT_SIZE << '\n';
        for (const PartitionSpec &s : p.parts) table << s.size << ' ' << s.dataLength << '\n';
    }
    std::ofstream out(dir + "/flash.img", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    // The exit status tells whether the stream write succeeded.
    return out ? 0 : 1;
}

int showImage(const std::string &dir)
{
    ApplianceProfile p = ApplianceProfile::load(dir + "/profile");
    std::vector<uint8_t> image = readImage(dir + "/flash.img", p.size);
    std::printf("profile   %s\n", p.name.c_str());
    std::printf("flash     %s, base 0x%08X, size 0x%X, erase block 0x%X\n",
                p.kind == FlashKind::Nor ? "NOR" : "single device", p.base, p.size, p.eraseSize);
    std::printf("raid      %s\n", p.raid.c_str());
    std::printf("\ndevice  %-16s %-10s %-10s %-10s\n", "partition", "address", "size", "data");
    std::vector<Place> ps = places(p, image, dir);
    for (size_t i = 0; i < ps.size(); ++i)
        std::printf("mtd%-4zu %-16s 0x%08llX 0x%08llX 0x%08llX\n", i, ps[i].name.c_str(),
                    static_cast<unsigned long long>(p.base + ps[i].offset), static_cast<unsigned long long>(ps[i].size),
                    static_cast<unsigned long long>(ps[i].dataLength));
    if (p.kind != FlashKind::Nor) return 0;
    const PartitionSpec &fis = p.parts[p.fisIndex()];
    std::printf("\nFIS directory at 0x%08X\n%-16s %-10s %-10s %-10s %-10s %-10s\n", fis.base, "name", "flash", "memory",
                "size", "entry", "data");
    uint64_t at = fis.base - p.base, end = at + fis.size;
    for (; at + ZOLT_FIS_ENTRY_SIZE <= end; at += ZOLT_FIS_ENTRY_SIZE) {
        ZOLTFISENTRY e;
        std::memcpy(&e, image.data() + at, sizeof e);
        if (static_cast<uint8_t>(e.name[0]) == 0xFF) break;
        std::printf("%-16.16s 0x%08X 0x%08X 0x%08X 0x%08X 0x%08X\n", e.name, ZOLTBE32(e.flash_base),
                    ZOLTBE32(e.mem_base), ZOLTBE32(e.size), ZOLTBE32(e.entry_point), ZOLTBE32(e.data_length));
    }
    // The scan reached the directory's end without finding the 0xFF marker.
    if (at + ZOLT_FIS_ENTRY_SIZE > end) std::printf("(no 0xFF entry ends the directory)\n");
    return 0;
}

int dumpImage(const std::string &dir, const std::string &what)
{
    ApplianceProfile p = ApplianceProfile::load(dir + "/profile");
    std::vector<uint8_t> image = readImage(dir + "/flash.img", p.size);
    uint64_t offset = 0, size = image.size();
    if (what != "chip") {
        std::vector<Place> ps = places(p, image, dir);
        size_t i = 0;
        // Only "mtd" followed by one digit is accepted, so devices from mtd10 on cannot be dumped.
        // Status 2 marks an unknown name, and 1 marks a failed write.
        if (what.rfind("mtd", 0) != 0 || what.size() != 4 || (i = static_cast<size_t>(what[3] - '0')) >= ps.size()) {
            std::fprintf(stderr, "dump: no device %s (chip, or mtd0 to mtd%zu)\n", what.c_str(), ps.size() - 1);
            return 2;
        }
        offset = ps[i].offset;
        size = ps[i].size;
    }
    // The range comes from the table or the directory, not from the profile, so a moved device is
    // dumped from its current place.
    return std::fwrite(image.data() + offset, 1, size, stdout) == size ? 0 : 1;
}

}  // namespace zolt::sim
