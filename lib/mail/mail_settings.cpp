// The mail settings of "/etc/zoltinfo.conf".
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/mail.h>

#include "common/fail.h"
#include "common/log.h"

namespace {

// One key of the settings: where it goes and what a failed read logs.
struct Setting {
    const char *key;
    // A printf format that receives the file name and the line.
    const char *failure;
};

// The order is the index that store switches on (0 server ... 7 second address), so a key added
// here needs its own case there.
constexpr Setting kSettings[] = {
    {"eventsmtp", "%s (%d) Failed to get SMTP server setting."},
    {"eventport", "%s (%d) Failed to get SMTP port setting."},
    {"eventauth", "%s (%d) Failed to get SMTP auth setting."},
    {"eventuser", "%s (%d) Failed to get SMTP auth user."},
    {"eventpass", "%s (%d) Failed to get SMTP auth pass."},
    {"eventusessl", "%s (%d) Failed to get SMTP SSL setting."},
    {"eventmail1", "%s (%d) Failed to get first notification address."},
    {"eventmail2", "%s (%d) Failed to get second notification address."},
};

bool isYes(const char *value) { return strcasecmp(value, "yes") == 0; }

// Stores the value of setting index into the record; false when memory is short.
bool store(ZOLTMAIL &mail, size_t index, const char *value)
{
    char **field = nullptr;
    switch (index) {
    case 0: field = &mail.szServer; break;
    // A port of 0 or text that is not a number becomes 25: "587" gives 587, "" gives 25.
    case 1: mail.port = atoi(value) == 0 ? 25 : atoi(value); return true;
    // Any case of "yes" is true; anything else, the empty string included, is false.
    case 2: mail.fAuth = isYes(value); return true;
    case 3: field = &mail.szUser; break;
    case 4: field = &mail.szPass; break;
    case 5: mail.fSSL = isYes(value); return true;
    case 6: field = &mail.szMail1; break;
    // Index 7, and any index past it, lands here.
    default: field = &mail.szMail2; break;
    }
    *field = strdup(value);
    return *field != nullptr;
}

}  // namespace

extern "C" void ZOLTMailFree(ZOLTMAIL *pSettings)
{
    if (!pSettings) return;
    for (char *text : {pSettings->szServer, pSettings->szUser, pSettings->szPass, pSettings->szMail1, pSettings->szMail2})
        free(text);
    // Zeroing leaves no dangling pointers, so a second call frees nothing twice.
    memset(pSettings, 0, sizeof *pSettings);
}

extern "C" int ZOLTMailGet(ZOLTMAIL *pSettings)
{
    if (!pSettings) {
        zolt::logf(LOG_ERR, "%s (%d) Bad parameter.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    // Zeroed first, so that ZOLTMailFree after a partial read frees only what was stored.
    memset(pSettings, 0, sizeof *pSettings);
    for (size_t i = 0; i < sizeof kSettings / sizeof kSettings[0]; ++i) {
        char value[256] = "";
        // Only -1 fails; on any other result the value is stored as it stands, which stays the
        // empty string if nothing was written into it.
        if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, kSettings[i].key, value, sizeof value, 0) == -1) {
            zolt::logf(LOG_ERR, kSettings[i].failure, __FILE_NAME__, __LINE__);
            ZOLTMailFree(pSettings);
            return -1;
        }
        if (!store(*pSettings, i, value)) {
            zolt::logf(LOG_ERR, "%s (%d) Failed to copy the setting %s.", __FILE_NAME__, __LINE__, kSettings[i].key);
            ZOLTMailFree(pSettings);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
        }
    }
    return 0;
}
