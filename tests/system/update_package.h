// Update packages in simulated appliances, and what the front end sees of a run: the
// package unpacked under /volume1/upd@te with the updater beside it, the program started
// from there, the progress file and the update log read afterwards.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "appliance.h"

namespace zolt::systest {

inline constexpr const char *kPackageDir = "/volume1/upd@te";

// size bytes of a pseudo-random image, the same for the same seed.
std::string imageBytes(size_t size, unsigned seed);

struct Image {
    const char *file;  // name in the package
    size_t size;
    uint32_t offset;   // where the partition lies in the chip
};

// Images of a standard device (8 MiB chip at 0x50000000) that fit their partitions.
extern const std::vector<Image> kStandardImages;

std::string standardUnique();
std::string versionFile(const std::string &unique, int build, int extractKiB = 100000);
// The same with the build number and the size as they stand in the file.
std::string versionFile(const std::string &unique, const std::string &build, const std::string &extractKiB);

// Puts the updater and a package into the appliance's volume; the images get seeds 1, 2, ...
void unpackPackage(const Appliance &a, const std::string &version, const std::vector<Image> &images);

// Signs the unpacked package with the signing tool and the key pair name (made beside the
// appliance on first use), and makes the device trust that key (trust false: a key the
// device does not know).
void signPackage(const Appliance &a, const std::string &name = "vendor", bool trust = true);
// Sets the device's package policy ("off", "if-present", "required").
void setPackagePolicy(const Appliance &a, const std::string &policy);

// True when the chip holds each image at its partition (seeds as unpackPackage gives them).
bool chipHolds(const std::string &chip, const std::vector<Image> &images);

// The device booted normally (not from its ram disk alone).
void bootNormally(const Appliance &a);

int runUpdater(const Appliance &a, std::vector<std::string> args = {}, std::string *out = nullptr);

// The letter and value of the progress file ("P:-20:").
std::string progress(const Appliance &a);

bool logHas(const Appliance &a, const std::string &text);

}  // namespace zolt::systest
