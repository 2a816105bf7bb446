// Growing a caller's buffer to a needed size (the database record code keeps one per record).
#include <zolt/error.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>

#include <cerrno>
#include <cstdlib>

#include "common/fail.h"
#include "common/log.h"

extern "C" int ZOLTCheckAndRealloc(void **ppData, unsigned *pcbAlloc, unsigned cbNeed)
{
    if (!ppData || !pcbAlloc || cbNeed == 0 || (*ppData && *pcbAlloc == 0))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    if (!*ppData) {
        *ppData = std::calloc(1, cbNeed);
        if (!*ppData) {
            const int err = errno;
            errno = err;
            ZOLT_LOG_ERR("NULL == *ppData, NULL == malloc(%d). errno=%d/%m", static_cast<int>(cbNeed), err);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
        }
    } else if (*pcbAlloc >= cbNeed) {
        return 0;
    } else {
        void *bigger = SLIBMemRealloc(*ppData, cbNeed);  // frees the old block on failure
        if (!bigger) {
            const int err = errno;
            *ppData = nullptr;
            const unsigned had = *pcbAlloc;
            *pcbAlloc = 0;  // no block any more: a later call allocates afresh
            errno = err;
            ZOLT_LOG_ERR("NULL != *ppData, cbNeed=[%d] > *pcbAlloc=[%d]. errno=%d/%m", static_cast<int>(cbNeed),
                         static_cast<int>(had), err);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
        }
        *ppData = bigger;
    }
    *pcbAlloc = cbNeed;
    return 0;
}
