/*
 * Builds update packages inside a simulated appliance and reads what an update run leaves behind.
 * unpackPackage writes the images with seeds 1, 2, ... in list order, and chipHolds regenerates
 * the same bytes with the same seeds to compare each partition of the chip, so both must walk the
 * same image list in the same order. signPackage and setPackagePolicy change the unpacked package
 * and the device defaults before a run. runUpdater starts the updater from the package directory,
 * and progress and logHas read the files it writes.
 */
#include "update_package.h"

#include <random>

#include <gtest/gtest.h>

namespace zolt::systest {

std::string imageBytes(size_t size, unsigned seed)
{
    // mt19937 gives the same sequence for the same seed on every platform, so the bytes can be
    // rebuilt later.
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    // Each byte keeps only the low 8 bits of one 32-bit output.
    for (char &c : bytes) c = static_cast<char>(gen());
    return bytes;
}

// Each entry is name, size, offset: zImage is 0x150000 bytes at chip offset 0x40000.
const std::vector<Image> kStandardImages = {
    {"zImage", 0x150000, 0x40000},
    {"rd.bin", 0x2a0000, 0x1c0000},
    {"AllLib.tgz", 0x280000, 0x4c0000},
};

std::string standardUnique() { return "zoltrana_ixp420_ds207_2hd"; }

// The build and size stay text so tests can write values that are not numbers, such as "lots".
std::string versionFile(const std::string &unique, const std::string &build, const std::string &extractKiB)
{
    return "unique=\"" + unique + "\"\nmajorversion=\"2\"\nminorversion=\"1\"\nbuildphase=\"0\"\nbuildnumber=\"" + build +
           "\"\nextractsize=\"" + extractKiB + "\"\n";
}

std::string versionFile(const std::string &unique, int build, int extractKiB)
{
    return versionFile(unique, std::to_string(build), std::to_string(extractKiB));
}

void unpackPackage(const Appliance &a, const std::string &version, const std::vector<Image> &images)
{
    // ASSERT_EQ in a void helper ends only this helper; the calling test goes on.
    ASSERT_EQ(shell("mkdir -p '" + a.path(kPackageDir) + "' && cp '" + buildDir() + "/bin/updater' '" +
                    a.path(kPackageDir) + "/updater'"),
              0);
    a.write(std::string(kPackageDir) + "/VERSION", version);
    unsigned seed = 1;
    for (const Image &image : images) a.write(std::string(kPackageDir) + "/" + image.file, imageBytes(image.size, seed++));
    // These 15 bytes are the size that the manifest's hda1.tgz entry records.
    a.write(std::string(kPackageDir) + "/hda1.tgz", "system archive\n");
}

void signPackage(const Appliance &a, const std::string &name, bool trust)
{
    const std::string tool = "'" + buildDir() + "/bin/zolt-package-sign'";
    const std::string key = a.path("/signing/" + name);
    // The key pair is made only when name.key is not there yet, so later calls in one appliance
    // reuse it.
    ASSERT_EQ(shell("mkdir -p '" + a.path("/signing") + "' && { [ -e '" + key + ".key' ] || " + tool + " keygen '" + key +
                    "' >/dev/null; } && " + tool + " sign '" + key + ".key' '" + a.path(kPackageDir) + "' >/dev/null"),
              0);
    if (trust) a.write("/etc.defaults/package_keys/" + name + ".pub", a.read("/signing/" + name + ".pub"));
}

void setPackagePolicy(const Appliance &a, const std::string &policy)
{
    // Appends a line instead of replacing one, so repeated calls leave several package_signature
    // lines.
    a.write("/etc.defaults/zoltinfo.conf", a.read("/etc.defaults/zoltinfo.conf") + "package_signature=\"" + policy + "\"\n");
}

bool chipHolds(const std::string &chip, const std::vector<Image> &images)
{
    unsigned seed = 1;
    for (const Image &image : images) {
        // substr throws std::out_of_range when an offset lies past the chip's end.
        if (chip.substr(image.offset, image.size) != imageBytes(image.size, seed++)) return false;
    }
    return true;
}

void bootNormally(const Appliance &a) { a.fixture("/initrd/.present", "", 0644); }

int runUpdater(const Appliance &a, std::vector<std::string> args, std::string *out)
{
    // The caller's vector is a copy, so putting the program path in front does not change it.
    args.insert(args.begin(), std::string(kPackageDir) + "/updater");
    return a.run(args, out);
}

std::string progress(const Appliance &a)
{
    const std::string text = a.read("/tmp/update.progress");
    // The search starts at index 2, past the one-letter prefix: "P:-20:    " has its second colon
    // at 5, giving "P:-20:"; without a second colon the whole text is returned.
    const size_t second = text.find(':', 2);
    return second == std::string::npos ? text : text.substr(0, second + 1);
}

bool logHas(const Appliance &a, const std::string &text)
{
    // Matches anywhere in the log, including lines from earlier runs in the same appliance.
    return a.read("/var/log/zoltupdate.log").find(text) != std::string::npos;
}

}  // namespace zolt::systest
