// The one C boundary: no C++ exception may leave an exported function. Every exported
// function that can throw (it allocates, or calls something that does) runs its body
// through ZOLT_C_BOUNDARY:
//
//     int SLIBFooSet(const char *szPath)
//     {
//         return ZOLT_C_BOUNDARY(-1, [&] { return fooSet(szPath); });
//     }
//
// std::bad_alloc (and std::length_error, a size no allocation can give) becomes
// SLIB_E_NOMEM and the failure value; any other exception is logged as an internal error
// with SLIB_E_INVAL and gives the failure value too.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>

#include "common/fail.h"

namespace zolt {

template <typename Result, typename Body>
Result cBoundary(Result failValue, const char *file, int line, Body &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        recordFailure(SLIB_E_NOMEM, file, line, LOG_ERR, 0, "out of memory");
    } catch (const std::length_error &) {
        recordFailure(SLIB_E_NOMEM, file, line, LOG_ERR, 0, "size beyond any allocation");
    } catch (const std::exception &e) {
        recordFailure(SLIB_E_INVAL, file, line, LOG_ERR, 0, "internal error: %s", e.what());
    } catch (...) {
        recordFailure(SLIB_E_INVAL, file, line, LOG_ERR, 0, "internal error");
    }
    return failValue;
}

// For exported functions without a result.
template <typename Body>
void cBoundaryVoid(const char *file, int line, Body &&body) noexcept
{
    cBoundary(0, file, line, [&] {
        body();
        return 0;
    });
}

}  // namespace zolt

#define ZOLT_C_BOUNDARY(failValue, ...) ::zolt::cBoundary((failValue), __FILE_NAME__, __LINE__, __VA_ARGS__)
#define ZOLT_C_BOUNDARY_VOID(...) ::zolt::cBoundaryVoid(__FILE_NAME__, __LINE__, __VA_ARGS__)
