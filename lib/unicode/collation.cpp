/*
 * Compares UTF-8 strings without regard to case through one process-wide ICU collator for the
 * supported locale. SLIBUnicodeUTF8StrCaseCmp opens or reuses the collator through
 * SLIBUnicodeCollatorOpen, upper-cases both strings into UTF-16 and collates them. It maps the
 * result to -1, 0 or 1, with -2 for any failure.
 */
#include <unicode/ucol.h>
#include <zolt/error.h>
#include <zolt/unicode.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "unicode/icu_data.h"
#include "unicode/locale.h"
#include "unicode/upper.h"

namespace {

// The process's collator: opened once, never closed. ICU collators may be shared by
// threads for comparisons.
std::atomic<UCollator *> g_collator{nullptr};
std::mutex g_openMutex;

}  // namespace

using namespace zolt::unicode;

extern "C" UCollator *SLIBUnicodeCollatorOpen(void)
{
    return ZOLT_C_BOUNDARY(static_cast<UCollator *>(nullptr), [&]() -> UCollator * {
        // Fast path without the lock; the acquire load pairs with the release store below, so a
        // collator seen here is fully set up.
        if (UCollator *collator = g_collator.load(std::memory_order_acquire)) return collator;
        useConverterData();
        std::lock_guard lock(g_openMutex);
        // Checked again under the lock: another thread may have opened the collator while this one
        // waited.
        if (UCollator *collator = g_collator.load(std::memory_order_acquire)) return collator;
        const char *locale = supportedLocale();
        if (locale == nullptr) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        UCollator *collator = ucol_open(locale, &status);
        // On failure nothing is stored, so a later call tries to open it again.
        if (U_FAILURE(status)) return ZOLT_FAIL(nullptr, SLIB_E_OPEN, "ucol_open(%s): %s", locale, u_errorName(status));
        g_collator.store(collator, std::memory_order_release);
        return collator;
    });
}

extern "C" int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB)
{
    return ZOLT_C_BOUNDARY(-2, [&] {
        if (szA == nullptr || szB == nullptr) return ZOLT_FAIL(-2, SLIB_E_PARAM, "bad parameters");
        const size_t lengthA = std::strlen(szA);
        const size_t lengthB = std::strlen(szB);
        if (lengthA > kMaxTextBytes || lengthB > kMaxTextBytes) return ZOLT_FAIL(-2, SLIB_E_PARAM, "bad parameters");
        UCollator *collator = SLIBUnicodeCollatorOpen();
        // -2 rather than -1, which already means less.
        if (collator == nullptr) return -2;
        Utf16Buffer upperA, upperB;
        int32_t unitsA = upperFromUtf8(szA, lengthA, upperA);
        if (unitsA < 0) return -2;
        int32_t unitsB = upperFromUtf8(szB, lengthB, upperB);
        if (unitsB < 0) return -2;
        switch (ucol_strcoll(collator, upperA.data(), unitsA, upperB.data(), unitsB)) {
        case UCOL_LESS: return -1;
        case UCOL_EQUAL: return 0;
        default: return 1;
        }
    });
}
