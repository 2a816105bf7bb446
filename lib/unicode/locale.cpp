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

constexpr const char *kSupported[] = {"",      "de_DE", "en_US", "es_ES",      "fr_FR",       "it_IT",
                                      "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE"};

std::mutex localeMutex;
char currentLocale[32] = "";
std::atomic<bool> checkedOk{false};

bool isSupported(const char *name)
{
    for (const char *s : kSupported)
        if (std::strcmp(s, name) == 0) return true;
    return false;
}

}  // namespace

void setCurrentLocale(const char *name)
{
    std::lock_guard lock(localeMutex);
    std::strncpy(currentLocale, name != nullptr ? name : "", sizeof currentLocale - 1);
    currentLocale[sizeof currentLocale - 1] = '\0';
    checkedOk = false;
}

const char *supportedLocale()
{
    const char *locale = nullptr;
    return SLIBUnicodeLocaleGet(nullptr, &locale) == 1 ? locale : nullptr;
}

}  // namespace zolt::unicode

extern "C" int SLIBUnicodeLocaleGet(const char *recheck, const char **locale)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        using namespace zolt::unicode;
        if (locale == nullptr) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        *locale = currentLocale;
        if (recheck == nullptr && checkedOk) return 1;
        bool ok;
        {
            std::lock_guard lock(localeMutex);
            ok = isSupported(currentLocale);
            checkedOk = ok;
        }
        if (!ok) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOTFOUND);
        return 1;
    });
}
