// Reading the boot loader's directory as the driver received it: 256-byte entries with
// 32-bit big-endian integers (name at 0, flash base at 16, size at 24, data length at 32).
#pragma once

#include <endian.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <cstddef>
#include <string_view>

#include <zolt/mtd.h>

namespace updt {

constexpr size_t kFisEntrySize = 256;
constexpr size_t kFisNameSize = 16;

class FisEntry {
public:
    FisEntry(const void *directory, int index)
        : p_(static_cast<const unsigned char *>(directory) + static_cast<size_t>(index) * kFisEntrySize)
    {
    }
    // The name up to its first zero, at most 16 characters.
    std::string_view name() const
    {
        const char *s = reinterpret_cast<const char *>(p_);
        return {s, strnlen(s, kFisNameSize)};
    }
    uint32_t flashBase() const { return be32At(16); }
    uint32_t size() const { return be32At(24); }
    uint32_t dataLength() const { return be32At(32); }

private:
    uint32_t be32At(size_t offset) const
    {
        uint32_t v;
        memcpy(&v, p_ + offset, sizeof v);
        return be32toh(v);
    }
    const unsigned char *p_;
};

// True when name is wanted, ignoring case (names are compared as the boot loader does).
inline bool sameName(std::string_view name, std::string_view wanted)
{
    return name.size() == wanted.size() && strncasecmp(name.data(), wanted.data(), wanted.size()) == 0;
}

// The name of the directory's own entry.
constexpr std::string_view kDirectoryName = "FIS Directory";

// Writes one entry in the same layout: the name zero-padded, memory base = flash base,
// entry point, padding and checksums 0.
inline void putFisEntry(void *entry, std::string_view name, uint32_t flashBase, uint32_t size, uint32_t dataLength)
{
    auto *p = static_cast<unsigned char *>(entry);
    memset(p, 0, kFisEntrySize);
    memcpy(p, name.data(), name.size() < kFisNameSize ? name.size() : kFisNameSize - 1);
    auto put = [p](size_t offset, uint32_t v) {
        uint32_t be = htobe32(v);
        memcpy(p + offset, &be, sizeof be);
    };
    put(16, flashBase);
    put(20, flashBase);
    put(24, size);
    put(32, dataLength);
}

// The directory-entry request for the entry named name (its first 15 characters).
inline ZOLTFISUPDATE fisUpdate(std::string_view name, uint32_t flashBase, uint32_t size, uint32_t dataLength)
{
    ZOLTFISUPDATE update;
    memset(&update, 0, sizeof update);
    memcpy(update.szName, name.data(), name.size() < sizeof update.szName ? name.size() : sizeof update.szName - 1);
    update.flash_base = ZOLTBE32(flashBase);
    update.size = ZOLTBE32(size);
    update.data_length = ZOLTBE32(dataLength);
    return update;
}

}  // namespace updt
