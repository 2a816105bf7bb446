/*
 * Keeps the process's current locale in a fixed 32-byte buffer guarded by a mutex and checks it
 * against a fixed list of supported names. setCurrentLocale replaces the name and forgets the last
 * successful check. SLIBUnicodeLocaleGet hands out the buffer and, unless asked to recheck, reuses
 * a remembered success; otherwise it checks under the lock. supportedLocale wraps that call.
 */
#include "unicode/locale.h"

#include <zolt/error.h>
#include <zolt/unicode.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/c_boundary.h"
#include "common/fail.h"

namespace zolt::unicode {
namespace {

// The empty name is listed, so an empty current locale passes the check.
constexpr const char *kSupported[] = {"",      "de_DE", "en_US", "es_ES",      "fr_FR",       "it_IT",
                                      "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE"};

std::mutex g_localeMutex;
char g_currentLocale[32] = "";
std::atomic<bool> g_checkedOk{false};

bool isSupported(const char *name)
{
    for (const char *s : kSupported)
        if (std::strcmp(s, name) == 0) return true;
    return false;
}

}  // namespace

void setCurrentLocale(const char *name)
{
    std::lock_guard lock(g_localeMutex);
    // strncpy leaves no terminator when the name has 31 or more characters, so the next line sets
    // one: a 40-character name keeps its first 31.
    std::strncpy(g_currentLocale, name != nullptr ? name : "", sizeof g_currentLocale - 1);
    g_currentLocale[sizeof g_currentLocale - 1] = '\0';
    g_checkedOk = false;
}

const char *supportedLocale()
{
    const char *locale = nullptr;
    return SLIBUnicodeLocaleGet(nullptr, &locale) == 1 ? locale : nullptr;
}

}  // namespace zolt::unicode

extern "C" int SLIBUnicodeLocaleGet(const char *szRecheck, const char **ppLocale)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        using namespace zolt::unicode;
        if (ppLocale == nullptr) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        *ppLocale = g_currentLocale;
        // Any non-null szRecheck forces a fresh check.
        if (szRecheck == nullptr && g_checkedOk) return 1;
        bool ok;
        {
            std::lock_guard lock(g_localeMutex);
            ok = isSupported(g_currentLocale);
            g_checkedOk = ok;
        }
        if (!ok) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
        return 1;
    });
}
