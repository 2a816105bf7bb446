// Reallocation that never leaks: a block that cannot be resized is freed.
#include <cstdlib>

#include <zolt/str.h>

extern "C" {

void *SLIBMemRealloc(void *pBlock, unsigned cbBlock)
{
    if (cbBlock == 0) {
        std::free(pBlock);
        return nullptr;
    }
    void *resized = std::realloc(pBlock, cbBlock);
    if (!resized) std::free(pBlock);
    return resized;
}

void SLIBMemFree(void *pBlock)
{
    if (pBlock) std::free(pBlock);
}

}  // extern "C"
