// The rsync daemon accounts ("root", "admin", "rsync") and the mail submission group follow
// a user written by the administration. The secret of an account is made from its password
// in memory only, and wiped after use.
#include <string.h>
#include <strings.h>

#include <string>

#include <zolt/crypt.h>
#include <zolt/group.h>
#include <zolt/rsync_account.h>
#include <zolt/str.h>
#include <zolt/user_admin.h>

#include "common/c_boundary.h"

namespace zolt::useradmin {

namespace {

// A buffer that holds secret bytes and is wiped when it goes.
template <size_t N>
struct SecretBuffer {
    char bytes[N] = {};
    ~SecretBuffer() { explicit_bzero(bytes, sizeof bytes); }
};

// The secret of newName: the current one of oldName when the password did not change, else
// the digest and the encoded scrambled password, "%s|%s". Never logs the password or secret.
bool makeSecret(const char *oldName, const char *password, SecretBuffer<3074> &secret)
{
    if (oldName && NetBackupIsRsyncUser(oldName) && ZOLTUserIsPasswdMD5Encrypt(password)) {
        if (ZOLTNetBackupGetServerPasswd(oldName, secret.bytes, sizeof secret.bytes) != 0) {
            ZOLT_LOG_ERR("ZOLTNetBackupGetServerPasswd() failed!! szOldName=[%s], zolterr=[0x%04X]", oldName, SLIBErrorGet());
            secret.bytes[0] = '\0';
        }
        return true;
    }
    SecretBuffer<769> digest, scrambled;
    if (ZOLTNetBkpCryptPass(password, digest.bytes, sizeof digest.bytes) != 0) return false;
    if (ZOLTStrCrypt(password, scrambled.bytes, sizeof scrambled.bytes) != 0) return false;
    const char *encoded = SzBase64EncodeOneLine(scrambled.bytes, static_cast<unsigned>(strlen(password)));
    if (!encoded) return ZOLT_FAIL(false, SLIBErrorGet(), "SzBase64EncodeOneLine() failed!");
    const int n = snprintf(secret.bytes, sizeof secret.bytes, "%s|%s", digest.bytes, encoded);
    (void)SzBase64EncodeOneLine("", 0);  // clears the encoder's buffer
    if (n < 0 || static_cast<size_t>(n) >= sizeof secret.bytes) return ZOLT_FAIL(false, SLIB_E_BUFSIZE, "secret too long");
    return true;
}

// The rsync daemon stores "admin" as "root".
const char *rsyncName(const char *name) { return name && strcmp(name, "admin") == 0 ? "root" : name; }

int authUserSet(const char *oldName, const char *newName, const char *password)
{
    if (!newName) return ZOLT_FAIL(-1, SLIB_E_PARAM, "NetBackupAuthUserSet: no new name");
    const bool oldIs = oldName && NetBackupIsRsyncUser(oldName), newIs = NetBackupIsRsyncUser(newName);
    if (!oldIs && !newIs) return 0;
    if (!password) return ZOLT_FAIL(-1, SLIB_E_PARAM, "NetBackupAuthUserSet: no password");
    SecretBuffer<3074> secret;
    if (newIs && !makeSecret(oldName, password, secret)) return -1;
    int type;
    if (newIs && !oldIs) {
        if (ZOLTSmmspGroupSet(nullptr, newName, ZOLT_SMMSP_ADD) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTSmmspGroupSet() add [%s] failed!! zolterr=0x%04X", newName, SLIBErrorGet());
        type = RSYNC_ACCOUNT_ADD;
    } else if (oldIs && !newIs) {
        if (ZOLTSmmspGroupSet(oldName, nullptr, ZOLT_SMMSP_REMOVE) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTSmmspGroupSet() delete [%s] failed!! zolterr=0x%04X", oldName, SLIBErrorGet());
        type = RSYNC_ACCOUNT_DELETE;
    } else {
        if (strcmp(oldName, newName) != 0 && ZOLTSmmspGroupSet(oldName, newName, ZOLT_SMMSP_RENAME) != 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTSmmspGroupSet() modify [%s]->[%s] failed!! zolterr=0x%04X", oldName,
                             newName, SLIBErrorGet());
        type = RSYNC_ACCOUNT_MODIFY;
    }
    const int result = type == RSYNC_ACCOUNT_ADD      ? ZOLTNetBackupSetServerPasswd(nullptr, newName, secret.bytes, type)
                       : type == RSYNC_ACCOUNT_DELETE ? ZOLTNetBackupSetServerPasswd(oldName, nullptr, nullptr, type)
                                                      : ZOLTNetBackupSetServerPasswd(rsyncName(oldName), rsyncName(newName),
                                                                                     secret.bytes, type);
    if (result != 0) return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTNetBackupSetServerPasswd() failed");
    return 0;
}

}  // namespace

}  // namespace zolt::useradmin

extern "C" int NetBackupAuthUserSet(const char *szOldName, const char *szNewName, const char *szPassword)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::useradmin::authUserSet(szOldName, szNewName, szPassword); });
}
