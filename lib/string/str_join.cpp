// Joining strings with a separator into a caller's growable buffer.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <zolt/str.h>

#include "common/error_site.h"
#include "common/log.h"

extern "C" int SLIBStrJoin(char **values, int count, const char *sep, char **pBuf, int *pcbBuf)
{
    if (!values || count <= 0 || !sep || !pBuf || !pcbBuf || (*pBuf && *pcbBuf <= 0)) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        ZOLT_LOG_ERR("Bad parameters!!");
        return -1;
    }

    // Every non-null value counts with one separator; the buffer size (total + 1) must
    // still be an int.
    const size_t sepLen = std::strlen(sep);
    constexpr uint64_t kMaxTotal = INT_MAX - 1;
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (!values[i]) continue;
        total += std::strlen(values[i]);
        total += sepLen;
        if (total > kMaxTotal) {
            ZOLT_SET_ERR(SLIB_E_NOMEM);
            ZOLT_LOG_ERR("Out of memory!!");
            return -1;
        }
    }
    if (total == 0) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        ZOLT_LOG_ERR("The input array is empty!!");
        return -1;
    }

    // Composed aside first, so that a value lying inside *pBuf is read before the buffer
    // is resized or cleared.
    std::string joined;
    try {
        joined.reserve(total);
        for (int i = 0; i < count; ++i) {
            if (!values[i]) continue;
            joined += values[i];
            joined += sep;
        }
    } catch (const std::bad_alloc &) {
        ZOLT_SET_ERR(SLIB_E_NOMEM);
        ZOLT_LOG_ERR("Out of memory!!");
        return -1;
    }
    joined.resize(joined.size() - sepLen);

    const int need = static_cast<int>(total) + 1;
    if (!*pBuf || *pcbBuf < need) {
        void *grown = SLIBMemRealloc(*pBuf, static_cast<unsigned>(need));
        *pBuf = static_cast<char *>(grown);
        if (!grown) {
            *pcbBuf = 0;
            ZOLT_SET_ERR(SLIB_E_NOMEM);
            ZOLT_LOG_ERR("Out of memory!!");
            return -1;
        }
        *pcbBuf = need;
    }
    std::memset(*pBuf, 0, static_cast<size_t>(*pcbBuf));
    std::memcpy(*pBuf, joined.data(), joined.size());
    return 0;
}
