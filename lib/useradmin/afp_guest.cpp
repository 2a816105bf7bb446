// Guest login over AFP: offered exactly while the guest account has an empty password.
#include <stdio.h>
#include <unistd.h>

#include <zolt/line_file.h>
#include <zolt/user_admin.h>

#include "common/c_boundary.h"

namespace zolt::useradmin {

namespace {

// Edits a temporary copy of the afpd config and then renames it over the original, so the config
// is only ever replaced whole.
int setGuestAfpd(int guestHasPassword)
{
    if (access(ZOLT_AFPD_CONF, F_OK) != 0) {
        ZOLT_LOG_ERR("%s not found!", ZOLT_AFPD_CONF);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_NOFILE);
    }
    if (SLIBProcExec("/bin/cp", "-Rf", ZOLT_AFPD_CONF, ZOLT_AFPD_CONF_TMP, nullptr) != 0) {
        ZOLT_LOG_ERR("/bin/cp -Rf %s %s failed!", ZOLT_AFPD_CONF, ZOLT_AFPD_CONF_TMP);
        SLIBFileRemove(ZOLT_AFPD_CONF_TMP);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_EXEC);
    }
    char line[1024];
    const int found = SLIBFileGetLine(ZOLT_AFPD_CONF_TMP, "-uamlist", line, sizeof line, 0);
    // When no "-uamlist" line is found, the copy is removed and 0 is returned with nothing
    // changed; a negative result gives -1.
    if (found <= 0) {
        SLIBFileRemove(ZOLT_AFPD_CONF_TMP);
        return found < 0 ? -1 : 0;
    }
    // A guest with a password swaps "uams_guest.so" for "uams_noguest.so"; without one, the swap
    // runs the other way.
    const char *from = guestHasPassword ? "uams_guest.so" : "uams_noguest.so";
    const char *to = guestHasPassword ? "uams_noguest.so" : "uams_guest.so";
    if (SLIBFileReplaceSubStr(ZOLT_AFPD_CONF_TMP, from, to) < 0 || rename(ZOLT_AFPD_CONF_TMP, ZOLT_AFPD_CONF) != 0) {
        // SLIB_E_RENAME is used when neither step set an SLIB error code.
        const int code = SLIBErrorGet() ? SLIBErrorGet() : SLIB_E_RENAME;
        SLIBFileRemove(ZOLT_AFPD_CONF_TMP);
        return ZOLT_FAIL(-1, code, "replacing %s failed", ZOLT_AFPD_CONF);
    }
    return 0;
}

}  // namespace

}  // namespace zolt::useradmin

extern "C" int SDKISetGuestAfpd(int fGuestHasPassword)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::useradmin::setGuestAfpd(fGuestHasPassword); });
}
