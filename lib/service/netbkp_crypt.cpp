// The digest in an rsync account's secret: the traditional DES crypt of the password with
// a salt that is the same on every device (a factory setting).
#include <crypt.h>
#include <string.h>

#include <memory>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/rsync_account.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"

namespace {

int cryptPass(const char *password, char *out, int size)
{
    char salt[32];
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, ZOLT_NETBKP_SALT_KEY, salt, sizeof salt, 0) <= 0)
        strcpy(salt, ZOLT_NETBKP_SALT_DEFAULT);
    auto data = std::make_unique<crypt_data>();
    const char *digest = crypt_rn(password, salt, data.get(), sizeof(crypt_data));
    if (!digest) {
        zolt::logf(LOG_ERR, "%s(%d): crypt() failed!!", "ZOLTNetBkpCryptPass", __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_INVAL);
    }
    // A digest cut to the buffer would be a wrong secret, not a short one.
    const size_t len = strlen(digest);
    if (len >= static_cast<size_t>(size)) return ZOLT_FAIL_QUIET(-1, SLIB_E_BUFSIZE);
    memcpy(out, digest, len + 1);
    return 0;
}

}  // namespace

extern "C" int ZOLTNetBkpCryptPass(const char *szPassword, char *szOut, int cbOut)
{
    if (!szPassword || !szOut || cbOut < 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    memset(szOut, 0, static_cast<size_t>(cbOut));
    return ZOLT_C_BOUNDARY(-1, [&] { return cryptPass(szPassword, szOut, cbOut); });
}
