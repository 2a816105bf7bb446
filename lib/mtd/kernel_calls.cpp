// The appliance kernel's private system calls: the flash kind query (401) and the flash
// driver buffer (405), and ZOLTMTDIsMSys on top of the first.
#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <zolt/mtd.h>

extern "C" int ZOLTKernelFlashKind(uint32_t *pWords, int nWords)
{
    if (!pWords || nWords < 4) {
        errno = EINVAL;
        return -1;
    }
    memset(pWords, 0, sizeof *pWords * static_cast<size_t>(nWords));
    return syscall(ZOLT_SYS_FLASH_KIND, pWords) == 0 ? 0 : -1;
}

extern "C" int ZOLTKernelDriverBuffer(int fReserve)
{
    return syscall(ZOLT_SYS_DRIVER_BUFFER, fReserve ? 1 : 0) == 0 ? 0 : -1;
}

extern "C" int ZOLTMTDIsMSys(void)
{
    uint32_t words[4];
    if (ZOLTKernelFlashKind(words, 4) != 0) return 0;
    return (ZOLTBE32(words[0]) & ZOLT_FLASH_KIND_MSYS) ? 1 : 0;
}
