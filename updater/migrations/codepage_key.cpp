/*
 * Rewrites a zoltinfo key that holds a code page number into the three-letter language code the
 * table pairs with it, and writes "enu" for any other number.
 */
#include <stdlib.h>

#include <zolt/key_value.h>

#include "common/log.h"
#include "service_migrations.h"

namespace {

struct CodepageLanguage {
    long codepage;
    const char *language;
};

constexpr CodepageLanguage kLanguages[] = {
    {852, "plk"}, {866, "rus"}, {932, "jpn"}, {936, "chs"}, {949, "krn"}, {950, "cht"}, {1254, "trk"},
};

const char *languageOf(long codepage)
{
    for (const CodepageLanguage &entry : kLanguages) {
        if (entry.codepage == codepage) return entry.language;
    }
    return "enu";
}

}  // namespace

void UpdateCodepageKey(const char *key)
{
    char value[8] = {};
    // An absent, empty or unreadable key is read as 850. The table has no 850, so that key becomes
    // "enu". A stored 936 becomes "chs".
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, key, value, sizeof value, 0) <= 0) snprintf(value, sizeof value, "850");
    const char *language = languageOf(strtol(value, nullptr, 10));
    if (ZOLTINFOSetKeyValue(key, language) < 0)
        zolt::logf(LOG_ERR, "%s (%d) Failed to set key [%s] to value [%s]", "updater", __LINE__, key, language);
}
