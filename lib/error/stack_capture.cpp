#include "error/stack_capture.h"

#include <dlfcn.h>
#include <execinfo.h>

namespace zolt {
namespace {

StackCapture findCapture()
{
    // Loaded privately (RTLD_LOCAL): libunwind also defines the _Unwind_* functions and
    // backtrace, and linking it would hand the process's C++ exception unwinding to it.
    void *unwind = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (unwind) {
        if (void *fn = dlsym(unwind, "unw_backtrace")) return reinterpret_cast<StackCapture>(fn);
        dlclose(unwind);
    }
    return backtrace;  // called directly, so that it adds no frame of its own
}

}  // namespace

StackCapture stackCapture()
{
    static const StackCapture capture = findCapture();
    return capture;
}

}  // namespace zolt
