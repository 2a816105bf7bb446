// C entry points must not let an allocation failure escape as an exception: this runs the
// work and turns std::bad_alloc into SLIB_E_NOMEM (recorded at the calling site) and -1.
#pragma once

#include <new>

#include <zolt/error.h>

namespace zolt {

template <typename F>
int callOrNoMemory(const char *file, int line, F &&work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        SLIBErrorSetAt(SLIB_E_NOMEM, file, line);
        return -1;
    }
}

}  // namespace zolt

#define ZOLT_CALL_OR_NOMEM(call) ::zolt::callOrNoMemory(__FILE_NAME__, __LINE__, [&] { return call; })
