/* Flash device access: the MTD partitions of the on-board flash, the boot loader's FIS
 * directory, and the appliance kernel's private calls and requests. */
#ifndef ZOLT_MTD_H
#define ZOLT_MTD_H

#include <stdint.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <zolt/types.h>

/* Size of one FIS directory entry on flash. */
#define ZOLT_FIS_ENTRY_SIZE 256
/* Longest partition name an entry update record carries (plus its terminating zero). */
#define ZOLT_FIS_NAME_SIZE 16

/* One entry of the boot loader's FIS directory, exactly as it lies on flash (256 bytes).
 * Every integer is big-endian on every host: read them with ZOLTBE32 and store them with
 * ZOLTBE32 too (the conversion is its own inverse). An entry whose first byte is 0xFF
 * ends the directory. */
typedef struct {
    char name[16];               /* zero-padded partition name */
    uint32_t flash_base;         /* flash address where the partition starts */
    uint32_t mem_base;           /* load address of the image */
    uint32_t size;               /* partition size in bytes, whole erase blocks */
    uint32_t entry_point;        /* execution entry of the image */
    uint32_t data_length;        /* bytes of image data in the partition */
    unsigned char _pad[212];     /* zero */
    uint32_t desc_cksum;         /* as kept by the boot loader */
    uint32_t file_cksum;         /* as kept by the boot loader */
} ZOLTFISENTRY;

/* Argument of the private geometry request (22): the partition's new place and size.
 * Big-endian fields. */
typedef struct {
    uint32_t flash_base;
    uint32_t size;
} ZOLTMTDGEOMETRY;

/* Argument of the private directory-entry request (23): the entry named szName (at most
 * 15 characters and a terminating zero) gets the three values. Big-endian fields. */
typedef struct {
    char szName[ZOLT_FIS_NAME_SIZE];
    uint32_t flash_base;
    uint32_t size;
    uint32_t data_length;
} ZOLTFISUPDATE;

/* Private system calls of the appliance kernel. */
#define ZOLT_SYS_FLASH_KIND 401    /* argument: pointer to 32-bit words */
#define ZOLT_SYS_DRIVER_BUFFER 405 /* argument: 1 reserve, 0 release */
/* Bit 0 of the first word of the flash kind query: one device with its own partition table. */
#define ZOLT_FLASH_KIND_MSYS 0x1u

/* Private MTD requests of the appliance kernel, on a device opened read-write. They keep
 * the kernel's own argument sizes, so they encode as 0x80084d16, 0x801c4d17, 0x80044d18,
 * 0x80044d19 and 0x40044d1a on 32-bit PowerPC and as this architecture's equivalent here. */
#define ZOLT_MTD_SET_GEOMETRY _IOW('M', 22, ZOLTMTDGEOMETRY)
#define ZOLT_MTD_SET_FIS_ENTRY _IOW('M', 23, ZOLTFISUPDATE)
/* Argument: the number of 16 KiB units, passed as the value itself. */
#define ZOLT_MTD_FORMAT _IOW('M', 24, uint32_t)
/* Argument: pointer to ZOLT_MSYS_PARTS big-endian 32-bit unit counts. */
#define ZOLT_MTD_PARTITION _IOW('M', 25, uint32_t)
/* Argument: pointer to a zeroed area of ZOLT_MSYS_PARTS pairs of big-endian 32-bit words
 * (partition size, data length, in bytes). */
#define ZOLT_MTD_READ_TABLE _IOR('M', 26, uint32_t)

/* The single-device flash: partitions, unit size and units of the whole device. */
#define ZOLT_MSYS_PARTS 8
#define ZOLT_MSYS_UNIT_SIZE 16384
#define ZOLT_MSYS_UNITS 967

/* Converts the 32-bit integer iValue between host order and the big-endian order of flash and
 * kernel records (either way: the conversion is its own inverse). */
static inline uint32_t ZOLTBE32(uint32_t iValue)
{
    const unsigned char *b = (const unsigned char *)&iValue;
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

ZOLT_BEGIN_DECLS

/* Fills pInfo (cbInfo bytes, at least the 32 of struct mtd_info_user; zeroed first) with
 * the MEMGETINFO answer of szDevice. Returns 0, or -1 for a missing argument or a record
 * of 31 bytes or less ("parameter error"), a device that cannot be opened or a refused
 * request; errno is left by the failed call. */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDGetDeviceInfo(const char *szDevice, struct mtd_info_user *pInfo, int cbInfo);

/* Erases the whole partition szDevice (one MEMERASE from 0 over its size). Returns 0, or
 * -1 for a missing device, an open failure, a failed MEMGETINFO or a refused erase. */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDErasePartition(const char *szDevice);

/* Locks (fLock 1) or unlocks (any other value) the whole partition szDevice with
 * MEMLOCK or MEMUNLOCK. Returns 0, or -1 as ZOLTMTDErasePartition. */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDILock(const char *szDevice, int fLock);
/* ZOLTMTDILock(szDevice, 1). */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDLockPartition(const char *szDevice);
/* ZOLTMTDILock(szDevice, 0). */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDUnlockPartition(const char *szDevice);

/* Reads the FIS directory from the start of szDevice in 256-byte entries up to the first
 * entry that begins with 0xFF. With pBuf null and cbBuf 0 (query mode) it only counts;
 * with a buffer it copies every entry into pBuf, which must hold them all. Returns the
 * number of entries and stores their byte total in *pcbOut; -1 for a missing device or
 * pcbOut, a buffer with a size of 0 or less, an open failure, a short read (a directory
 * without its 0xFF end) or a buffer too small ("not enough memory"). */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDGetPartitionInfo(const char *szDevice, void *pBuf, int cbBuf, int *pcbOut);

/* Asks the kernel to give partition szDevice the flash base iFlashBase and cbSize bytes
 * (private request 22); the device has them from its next open. Returns 0 or -1. */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDModifyPartitionSize(const char *szDevice, uint32_t iFlashBase, uint32_t cbSize);

/* Asks the kernel to rewrite the FIS directory entry named in pUpdate on the directory
 * partition szDevice (private request 23). Returns 0, or -1 for a missing argument, an
 * open failure or a refused request. */
ZOLT_API ZOLT_NODISCARD int ZOLTMTDModifyFISEntry(const char *szDevice, const ZOLTFISUPDATE *pUpdate);

/* 1 when the flash is one device with its own partition table (the flash kind query
 * succeeds with bit 0 of its first word set), else 0, also on a kernel without the call. */
ZOLT_API int ZOLTMTDIsMSys(void);
/* 1 for a junior model (the six-partition flash layout): a model identifier ("unique" in
 * "/etc.defaults/zoltinfo.conf") beginning with "sdkdebug" or ending with "_junior", or a
 * hardware version in "/proc/sys/kernel/zolt_hw_version" ending with "-j"; else 0. */
ZOLT_API int SLIBIsJuniorModel(void);

/* The flash kind query (system call 401) into pWords (at least 4 words, zeroed first).
 * Returns 0, or -1 with errno (ENOSYS on a kernel without the call). */
ZOLT_API ZOLT_NODISCARD int ZOLTKernelFlashKind(uint32_t *pWords, int nWords);

/* Reserves (fReserve 1) or releases (0) the kernel's flash driver buffer (system call
 * 405). Returns 0, or -1 with errno; ENOSYS on reserve means the kernel has no such
 * buffer. Records nothing and logs nothing: the caller decides what a failure means. */
ZOLT_API ZOLT_NODISCARD int ZOLTKernelDriverBuffer(int fReserve);

ZOLT_END_DECLS

#endif
