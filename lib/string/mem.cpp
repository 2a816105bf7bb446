// Reallocation that never leaks: a block that cannot be resized is freed.
#include <cstdlib>

#include <zolt/str.h>

extern "C" {

void *SLIBMemRealloc(void *ptr, unsigned size)
{
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    void *resized = std::realloc(ptr, size);
    if (!resized) std::free(ptr);
    return resized;
}

void SLIBMemFree(void *ptr)
{
    if (ptr) std::free(ptr);
}

}  // extern "C"
