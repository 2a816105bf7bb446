// Geometry, erase and locks of one MTD partition: ZOLTMTDGetDeviceInfo,
// ZOLTMTDErasePartition, ZOLTMTDILock and its two faces, ZOLTMTDModifyPartitionSize.
// Every call opens its device, does one thing and closes it again; ZOLTMTDILock's two steps
// also serve a caller that keeps the device open (open_device_lock.h).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <zolt/error.h>
#include <zolt/mtd.h>

#include "common/unique_fd.h"
#include "mtd/mtd_fail.h"
#include "mtd/open_device_lock.h"

namespace {

// Opens device read-write; the message carries the caller's name.
zolt::UniqueFd openReadWrite(const char *func, const char *device)
{
    // O_CLOEXEC keeps the descriptor out of programs this process later runs. On failure the empty
    // descriptor is returned after logging, with errno left as open set it.
    zolt::UniqueFd fd(open(device, O_RDWR | O_CLOEXEC));
    if (!fd) ZOLT_MTD_FAIL(SLIB_E_OPEN, "%s(%d): fail to open mtd device %s, errno = %d", func, __LINE__, device, errno);
    return fd;
}

// Reads the geometry of the open device into a zeroed record; the message carries the
// caller's name.
bool readInfo(const char *func, int fd, const char *device, mtd_info_user &info)
{
    // Zeroed first so a failed request leaves no stale geometry in the caller's record.
    memset(&info, 0, sizeof info);
    if (ioctl(fd, MEMGETINFO, &info) == 0) return true;
    ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "%s(%d): Could not get MTD device info for %s, errno = %d", func, __LINE__, device,
                  errno);
    return false;
}

// Opens device read-write and reads its geometry.
zolt::UniqueFd openWithInfo(const char *func, const char *device, mtd_info_user &info)
{
    zolt::UniqueFd fd = openReadWrite(func, device);
    // An empty descriptor means failure already logged by either step; returning {} closes the one
    // just opened.
    if (!fd || !readInfo(func, fd.get(), device, info)) return {};
    return fd;
}

// Both two-step lock helpers report under this name, so their messages match a direct ZOLTMTDILock
// call.
constexpr const char *kLockFunc = "ZOLTMTDILock";

}  // namespace

namespace zolt::mtd {

zolt::UniqueFd openToLock(const char *device) { return openReadWrite(kLockFunc, device); }

int lockOpenDevice(int fd, const char *device, int fLock)
{
    mtd_info_user info;
    if (!readInfo(kLockFunc, fd, device, info)) return -1;
    // The range runs from offset 0 over info.size bytes, the whole partition.
    erase_info_user range{0, info.size};
    // Only fLock == 1 locks; any other value, 2 included, unlocks.
    if (ioctl(fd, fLock == 1 ? MEMLOCK : MEMUNLOCK, &range) != 0)
        return ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "Could not lock/unlock MTD device: %s, errno = %d\n", device, errno);
    return 0;
}

}  // namespace zolt::mtd

extern "C" int ZOLTMTDGetDeviceInfo(const char *szDevice, struct mtd_info_user *pInfo, int cbInfo)
{
    // cbInfo must hold at least one mtd_info_user; a larger buffer is accepted and zeroed in full,
    // so bytes past the record read as zero.
    if (!szDevice || !pInfo || cbInfo < static_cast<int>(sizeof(mtd_info_user)))
        return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    memset(pInfo, 0, static_cast<size_t>(cbInfo));
    // Read-only here, unlike the other calls, since the geometry query writes nothing to the
    // device.
    zolt::UniqueFd fd(open(szDevice, O_RDONLY | O_CLOEXEC));
    if (!fd) return ZOLT_MTD_FAIL(SLIB_E_OPEN, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
    if (ioctl(fd.get(), MEMGETINFO, pInfo) != 0)
        return ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
    return 0;
}

extern "C" int ZOLTMTDErasePartition(const char *szDevice)
{
    if (!szDevice) return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    mtd_info_user info;
    zolt::UniqueFd fd = openWithInfo(__func__, szDevice, info);
    if (!fd) return -1;
    // The erase covers the whole partition from offset 0, using the size read just before.
    erase_info_user range{0, info.size};
    if (ioctl(fd.get(), MEMERASE, &range) != 0)
        return ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "Could not erase MTD device: %s, errno = %d\n", szDevice, errno);
    return 0;
}

extern "C" int ZOLTMTDILock(const char *szDevice, int fLock)
{
    if (!szDevice) return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    // The descriptor is closed on return, after lockOpenDevice has issued both requests on it.
    const zolt::UniqueFd fd = zolt::mtd::openToLock(szDevice);
    return fd ? zolt::mtd::lockOpenDevice(fd.get(), szDevice, fLock) : -1;
}

extern "C" int ZOLTMTDLockPartition(const char *szDevice) { return ZOLTMTDILock(szDevice, 1); }

extern "C" int ZOLTMTDUnlockPartition(const char *szDevice) { return ZOLTMTDILock(szDevice, 0); }

extern "C" int ZOLTMTDModifyPartitionSize(const char *szDevice, uint32_t iFlashBase, uint32_t cbSize)
{
    if (!szDevice) return ZOLT_MTD_FAIL(SLIB_E_PARAM, "%s(%d): parameter error", __func__, __LINE__);
    zolt::UniqueFd fd(open(szDevice, O_RDWR | O_CLOEXEC));
    if (!fd)
        return ZOLT_MTD_FAIL(SLIB_E_OPEN, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__, szDevice,
                             errno);
    // Base and size go through ZOLTBE32 before the request, so the caller passes them in host
    // order.
    ZOLTMTDGEOMETRY geometry{ZOLTBE32(iFlashBase), ZOLTBE32(cbSize)};
    // Failure is logged with errno; the descriptor closes on every return path.
    if (ioctl(fd.get(), ZOLT_MTD_SET_GEOMETRY, &geometry) != 0)
        return ZOLT_MTD_FAIL(SLIB_E_SYSCALL, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice, errno);
    return 0;
}
