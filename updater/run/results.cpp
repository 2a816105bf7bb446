/*
 * Maps result codes to status keys; out-of-range codes give null.
 */
#include "results.h"

const char *SzUPDTStatusKey(int result)
{
    return result >= 0 && result < UPDT_RESULT_COUNT ? updt::kStatusKeys[result] : nullptr;
}
