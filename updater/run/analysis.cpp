// The system analysis: the package's version and model against the device's, the space
// on the system partition, and the migration flags for the firmware the device has.
#include "analysis.h"

#include <dirent.h>
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <span>
#include <string>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/raid.h>

#include "common/c_boundary.h"
#include "common/log.h"
#include "migration_flags.h"
#include "progress.h"
#include "results.h"
#include "run_context.h"
#include "update_log.h"

namespace {

constexpr const char *kFunction = "ErrUPDTIAnalyze_WholeSystem";
constexpr const char *kModule = "updater.c";
constexpr const char *kVersionFile = "/etc.defaults/VERSION";


// One side of the comparison: the device or the package.
struct Version {
    char unique[33] = {};
    char major[5] = {};
    char minor[5] = {};
    char phase[17] = {};
    char build[9] = {};
    char extractSize[128] = {};
};

// The version keys, read in this order; the first that fails is logged with the message
// of its side (device or package).
struct VersionKey {
    const char *key;
    const char *deviceFailure;
    const char *packageFailure;
};

const VersionKey kVersionKeys[] = {
    {"majorversion", "fail to read major version", "fail to read new major version"},
    {"minorversion", "fail to read minor version", "fail to read new minor version"},
    {"buildphase", "fail to read buildphase", "fail to read new build phase"},
    {"buildnumber", "fail to read buildnumber", "fail to read new build number"},
};

// The buffer of the i-th version key, with its size.
std::span<char> fieldOf(Version &v, int index)
{
    switch (index) {
    case 0: return v.major;
    case 1: return v.minor;
    case 2: return v.phase;
    default: return v.build;
    }
}

bool readKey(const char *file, const char *key, char *buf, size_t size)
{
    return SLIBFileGetKeyValue(file, key, buf, static_cast<int>(size), 0) > 0;
}

// Reads the four version keys; logs the first that fails with the side's message.
bool readVersionKeys(const char *file, Version &v, bool package)
{
    for (int i = 0; i < 4; ++i) {
        const std::span<char> field = fieldOf(v, i);
        if (!readKey(file, kVersionKeys[i].key, field.data(), field.size())) {
            zolt::logf(LOG_ERR, "%s(%d): %s", kFunction, __LINE__,
                       package ? kVersionKeys[i].packageFailure : kVersionKeys[i].deviceFailure);
            return false;
        }
    }
    return true;
}

long toNumber(const char *text) { return strtol(text, nullptr, 10); }

// The package's numbers are taken only when they are plain decimal digits: "903abc" is no
// build number, and a size is never negative.
bool isDecimal(const char *text)
{
    if (*text == '\0') return false;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// Space the system partition keeps beside the unpacked system, in KiB.
constexpr int64_t kMarginKiB = 10240;
// The largest size in KiB whose sum with the margin is still a 64-bit number.
constexpr int64_t kMaxExtractKiB = INT64_MAX - kMarginKiB;

bool packageNumbersValid(const Version &package)
{
    const struct {
        const char *name;
        const char *text;
    } numbers[] = {{"majorversion", package.major}, {"buildnumber", package.build}, {"extractsize", package.extractSize}};
    for (const auto &n : numbers) {
        if (!isDecimal(n.text)) {
            zolt::logf(LOG_ERR, "%s(%d): %s [%s] of the package is not a decimal number", kFunction, __LINE__, n.name,
                       n.text);
            return false;
        }
    }
    errno = 0;
    const unsigned long long extract = strtoull(package.extractSize, nullptr, 10);
    if (errno == ERANGE || extract > static_cast<unsigned long long>(kMaxExtractKiB)) {
        zolt::logf(LOG_ERR, "%s(%d): extractsize [%s] of the package is beyond any volume", kFunction, __LINE__,
                   package.extractSize);
        return false;
    }
    return true;
}

// The package's version file must be a non-empty regular file its owner may read.
bool packageVersionFileUsable(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size <= 0) return false;
    return (st.st_mode & (S_IFMT | S_IRUSR)) == (S_IFREG | S_IRUSR);
}

constexpr const char *kOldModels[] = {"quelbor_ixp420_1hd", "zoltrana_ixp420_1hd", "zoltrana_powerpc_t40v+_1hd",
                                      "quelbor_powerpc_1hd"};

bool isOldModel(const char *unique)
{
    for (const char *model : kOldModels) {
        if (strcasecmp(unique, model) == 0) return true;
    }
    return false;
}

bool directoryOpens(const char *path)
{
    DIR *dir = opendir(path);
    if (!dir) return false;
    closedir(dir);
    return true;
}

// "/etc/zoltinfo.conf" gets a "defaultfs" key, from the factory defaults or "reiserfs".
bool ensureDefaultFs()
{
    char value[80] = {};
    if (readKey(SLIB_ZOLTINFO_CONF, "defaultfs", value, sizeof value)) return true;
    zolt::logf(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kModule, __LINE__, kFunction, "defaultfs",
               SLIB_ZOLTINFO_CONF);
    if (!readKey(SLIB_ZOLTINFO_DEFAULTS_CONF, "defaultfs", value, sizeof value)) {
        zolt::logf(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", kModule, __LINE__, kFunction, "defaultfs",
                   SLIB_ZOLTINFO_DEFAULTS_CONF);
        snprintf(value, sizeof value, "reiserfs");
    }
    if (SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, "defaultfs", value, SLIB_KV_FORMAT_ZOLTINFO) > 0) return true;
    zolt::logf(LOG_ERR, "%s:%d(%s): can not set [%s=%s] to %s", kModule, __LINE__, kFunction, "defaultfs", value,
               SLIB_ZOLTINFO_CONF);
    return false;
}

// Early models kept their settings under "/writeable"; they are saved during the update.
int checkWriteableConversion()
{
    updt::RunContext &ctx = updt::currentRun();
    ctx.flags.fNeedWriteableConversion = 1;
    if (!ensureDefaultFs()) return updt::kResultDefaultFs;
    struct statvfs fs;
    if (statvfs("/writeable", &fs) == 0) {
        const unsigned long long freeMiB =
            static_cast<unsigned long long>(fs.f_bavail) * fs.f_bsize / (1024 * 1024);
        if (freeMiB <= 1) return updt::kResultNoSpace;
    }
    return updt::kResultOk;
}

int compareVersions(const Version &device, const Version &package, long deviceMajor, long deviceBuild)
{
    const long packageMajor = toNumber(package.major);
    const long packageBuild = toNumber(package.build);
    if (packageBuild == 0 || packageMajor == 0) {
        zolt::logf(LOG_ERR, "%s(%d): buildnumber or major version == 0", kFunction, __LINE__);
        return updt::kResultReadPackageVersion;
    }
    if (deviceMajor < 2 || packageMajor < 2) {
        zolt::logf(LOG_ERR, "%s:%d orgMajorVersion=%ld", kModule, __LINE__, deviceMajor);
        return updt::kResultPatch;
    }
    if (packageBuild <= deviceBuild) {
        zolt::logf(LOG_ERR, "%s(%d): orgBuildNumber = %ld, newBuildNumber=%ld", kFunction, __LINE__, deviceBuild,
                   packageBuild);
        return updt::kResultVersion;
    }
    if (device.unique[0] == '\0' || package.unique[0] == '\0' || strncasecmp(device.unique, package.unique, 32) != 0) {
        zolt::logf(LOG_ERR, "%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kFunction, __LINE__, device.unique,
                   package.unique);
        return updt::kResultCompany;
    }
    return updt::kResultOk;
}

int readDevice(Version &device)
{
    if (!readKey(SLIB_ZOLTINFO_DEFAULTS_CONF, "unique", device.unique, sizeof device.unique)) return updt::kResultReadModel;
    if (!readVersionKeys(kVersionFile, device, false)) return updt::kResultReadVersion;
    if (toNumber(device.major) == 0 || toNumber(device.build) == 0) {
        zolt::logf(LOG_ERR, "%s(%d): buildnumber or major version == 0", kFunction, __LINE__);
        return updt::kResultReadVersion;
    }
    return updt::kResultOk;
}

int readPackage(const char *path, Version &package)
{
    if (!readKey(path, "unique", package.unique, sizeof package.unique)) return updt::kResultReadPackageModel;
    if (!readVersionKeys(path, package, true)) return updt::kResultReadPackageVersion;
    if (!readKey(path, "extractsize", package.extractSize, sizeof package.extractSize)) {
        zolt::logf(LOG_ERR, "%s(%d): fail to get patch size", kFunction, __LINE__);
        return updt::kResultReadPackageVersion;
    }
    if (!packageNumbersValid(package)) return updt::kResultReadPackageVersion;
    return updt::kResultOk;
}

// What the space check found: the partition holds the package, it is too small, or its
// size could not be read (cause tells why, for the update log).
enum class VolumeCheck { Fits, TooSmall, Unreadable };
VolumeCheck checkSystemVolume(int64_t neededKiB, std::string *cause);

// A system volume whose size cannot be read is no reason to wipe the device: the update
// log and the status message tell what failed.
int refuseUnreadableVolume(const std::string &cause)
{
    const std::string line = "The size of the system volume cannot be read: " + cause;
    UPDTLogWrite(line.c_str());
    if (UPDTStatusMessageSet(UPDT_MSG_SYSTEM_VOLUME_UNREADABLE) < 0)
        zolt::logf(LOG_ERR, "%s(%d): cannot write the status message", kFunction, __LINE__);
    return updt::kResultNoSpace;
}

int analyze()
{
    updt::RunContext &ctx = updt::currentRun();
    char packageVersion[512];
    snprintf(packageVersion, sizeof packageVersion, "%s/%s", ctx.gszPackageDir, "VERSION");
    if (!packageVersionFileUsable(packageVersion)) {
        zolt::logf(LOG_ERR, "%s(%d): the file [%s]", kFunction, __LINE__, packageVersion);
        return updt::kResultReadPackageVersion;
    }
    Version device, package;
    if (int r = readDevice(device); r != updt::kResultOk) return r;
    if (int r = readPackage(packageVersion, package); r != updt::kResultOk) return r;
    const long deviceBuild = toNumber(device.build);
    if (int r = compareVersions(device, package, toNumber(device.major), deviceBuild); r != updt::kResultOk) return r;

    if (deviceBuild <= 261 && isOldModel(package.unique) && directoryOpens("/writeable")) {
        if (int r = checkWriteableConversion(); r != updt::kResultOk) return r;
    }
    if (deviceBuild == 284 && ctx.gfJunior && strncasecmp(device.unique, "zoltrana_powerpc_t40v+_1hd", 32) == 0)
        ctx.flags.fNeedRecoverFISDir = 1;
    if (deviceBuild <= 350) ctx.fMtdDriverBuffer = 0;

    std::string cause;
    switch (checkSystemVolume(strtoll(package.extractSize, nullptr, 10), &cause)) {
    case VolumeCheck::Fits: break;
    case VolumeCheck::Unreadable: return refuseUnreadableVolume(cause);
    case VolumeCheck::TooSmall:
        if (UPDTStatusMessageSet(UPDT_MSG_SYSTEM_VOLUME) < 0)
            zolt::logf(LOG_ERR, "%s(%d): cannot write the status message", kFunction, __LINE__);
        return updt::kResultNoSpace;
    }
    if (!ctx.gfNoInitrd) UPDTSetMigrationFlags(static_cast<int>(deviceBuild));

    char line[160];
    snprintf(line, sizeof line, "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s", device.major,
             device.minor, device.phase, device.build, package.major, package.minor, package.phase, package.build);
    UPDTLogWrite(line);
    return updt::kResultOk;
}

// Capacity of the system partition in KiB; false when it cannot be learned, with the
// cause.
bool systemCapacityKiB(unsigned long *capacity, std::string *cause)
{
    if (SLIBConfSupportRaid()) {
        SLIB_RAID_INFO *info = nullptr;
        const int r = SLIBRaidInfoGet("/dev/md0", &info);
        if (r != 1) {
            const int code = SLIBErrorGet();
            zolt::logf(LOG_ERR, "%s:%d Failed to get RAID info, err=%d, errno=0x%X", kModule, __LINE__, r, code);
            char text[96];
            if (r == 0)
                snprintf(text, sizeof text, "the RAID /dev/md0 is not running");
            else
                snprintf(text, sizeof text, "the RAID /dev/md0 cannot be read (zolterr=0x%04X)", code);
            *cause = text;
            return false;
        }
        *capacity = static_cast<uint32_t>(info->llArraySize >> 10);
        SLIBRaidInfoFree(info);
        return true;
    }
    unsigned long start = 0;
    unsigned int type = 0;
    long long sectors = RCPartitionConfigs(1, "/dev/hda", &start, &type);
    if (sectors < 0) {
        zolt::logf(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda1) failed", kModule, __LINE__);
        *cause = "the partition table of /dev/hda cannot be read";
        return false;
    }
    if (UPDTIsSystemPartitionResizeable(static_cast<uint64_t>(sectors))) sectors = 722862;
    *capacity = static_cast<unsigned long>(sectors / 2);
    return true;
}

VolumeCheck checkSystemVolume(int64_t neededKiB, std::string *cause)
{
    unsigned long capacity = 0;
    if (!systemCapacityKiB(&capacity, cause)) return VolumeCheck::Unreadable;
    // A size beyond any volume is too large, never a sum that wraps round.
    const int64_t needed = neededKiB > kMaxExtractKiB ? INT64_MAX : neededKiB + kMarginKiB;
    if (needed > static_cast<int64_t>(capacity)) {
        zolt::logf(LOG_ERR, "%s:%d System Partition is not sufficient. (%lu < %lld)", kModule, __LINE__, capacity,
                   static_cast<long long>(needed));
        return VolumeCheck::TooSmall;
    }
    return VolumeCheck::Fits;
}

}  // namespace

int ErrUPDTIAnalyze_WholeSystem(void)
{
    return ZOLT_C_BOUNDARY(static_cast<int>(updt::kResultNoSpace), analyze);
}

int UPDTCheckSystemVolumeSize(int64_t neededKiB)
{
    std::string cause;
    return checkSystemVolume(neededKiB, &cause) == VolumeCheck::Fits ? 1 : 0;
}

int UPDTIsSystemPartitionResizeable(uint64_t partition1Sectors)
{
    unsigned long start = 0;
    unsigned int type = 0;
    if (RCPartitionConfigs(3, "/dev/hda", &start, &type) < 0) {
        zolt::logf(LOG_ERR, "%s:%d RCPartitionConfigs(/dev/hda3) failed", kModule, __LINE__);
        return 0;
    }
    if (start <= 1333331) {
        zolt::logf(LOG_ERR, "%s:%d System Partition is not resizeable. (%lu)", kModule, __LINE__, start);
        return 0;
    }
    return partition1Sectors == 273042 || partition1Sectors == 530082 ? 1 : 0;
}
