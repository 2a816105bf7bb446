#include "error/stack_capture.h"

#include <dlfcn.h>
#include <execinfo.h>

namespace zolt {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ZOLT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOLT_ADDRESS_SANITIZER 1
#endif
#endif

StackCapture findCapture()
{
#ifdef ZOLT_ADDRESS_SANITIZER
    // A library loaded this late keeps its thread-local data in a dynamic block, and the
    // LeakSanitizer of our compiler can misread that block at exit and stop the program:
    // the sanitizer build takes glibc's capture.
    return backtrace;
#else
    // Loaded privately (RTLD_LOCAL): libunwind also defines the _Unwind_* functions and
    // backtrace, and linking it would hand the process's C++ exception unwinding to it.
    void *unwind = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (unwind) {
        if (void *fn = dlsym(unwind, "unw_backtrace")) return reinterpret_cast<StackCapture>(fn);
        dlclose(unwind);
    }
    return backtrace;  // called directly, so that it adds no frame of its own
#endif
}

}  // namespace

StackCapture stackCapture()
{
    static const StackCapture capture = findCapture();
    return capture;
}

}  // namespace zolt
