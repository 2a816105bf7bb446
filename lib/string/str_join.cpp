// Joining strings with a separator into a caller's growable buffer.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"

extern "C" int SLIBStrJoin(char **ppValues, int nValues, const char *szSep, char **pBuf, int *pcbBuf)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        if (!ppValues || nValues <= 0 || !szSep || !pBuf || !pcbBuf || (*pBuf && *pcbBuf <= 0)) {
            ZOLT_LOG_ERR("Bad parameters!!");
            return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
        }

        // Every non-null value counts with one separator; the buffer size (total + 1) must
        // still be an int.
        const size_t sepLen = std::strlen(szSep);
        constexpr uint64_t kMaxTotal = INT_MAX - 1;
        uint64_t total = 0;
        for (int i = 0; i < nValues; ++i) {
            if (!ppValues[i]) continue;
            total += std::strlen(ppValues[i]);
            total += sepLen;
            if (total > kMaxTotal) {
                ZOLT_LOG_ERR("Out of memory!!");
                return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
            }
        }
        if (total == 0) {
            ZOLT_LOG_ERR("The input array is empty!!");
            return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
        }

        // Composed aside first, so that a value lying inside *pBuf is read before the buffer
        // is resized or cleared.
        std::string joined;
        try {
            joined.reserve(total);
            for (int i = 0; i < nValues; ++i) {
                if (!ppValues[i]) continue;
                joined += ppValues[i];
                joined += szSep;
            }
        } catch (const std::bad_alloc &) {
            ZOLT_LOG_ERR("Out of memory!!");
            return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
        }
        joined.resize(joined.size() - sepLen);

        const int need = static_cast<int>(total) + 1;
        if (!*pBuf || *pcbBuf < need) {
            void *grown = SLIBMemRealloc(*pBuf, static_cast<unsigned>(need));
            *pBuf = static_cast<char *>(grown);
            if (!grown) {
                *pcbBuf = 0;
                ZOLT_LOG_ERR("Out of memory!!");
                return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
            }
            *pcbBuf = need;
        }
        std::memset(*pBuf, 0, static_cast<size_t>(*pcbBuf));
        std::memcpy(*pBuf, joined.data(), joined.size());
        return 0;
    });
}
