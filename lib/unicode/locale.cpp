#include "unicode/locale.h"

#include <zolt/error.h>
#include <zolt/unicode.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/error_site.h"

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
    using namespace zolt::unicode;
    if (locale == nullptr) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    *locale = currentLocale;
    if (recheck == nullptr && checkedOk) return 1;
    bool ok;
    {
        std::lock_guard lock(localeMutex);
        ok = isSupported(currentLocale);
        checkedOk = ok;
    }
    if (!ok) {
        ZOLT_SET_ERR(SLIB_E_NOTFOUND);
        return -1;
    }
    return 1;
}
