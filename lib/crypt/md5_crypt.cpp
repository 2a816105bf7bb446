// MD5-crypt values for the shadow file over the system's crypt(3).
#include <crypt.h>
#include <errno.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <zolt/crypt.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "crypt/salt_char.h"

namespace zolt::crypt {

char saltChar(long long n)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
    const unsigned long long magnitude = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    return alphabet[magnitude % 64];
}

std::string randomSaltChars(size_t count)
{
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string();
        got += static_cast<size_t>(n);
    }
    for (char &c : bytes) c = saltChar(static_cast<unsigned char>(c));
    return bytes;
}

}  // namespace zolt::crypt

extern "C" int ZOLTUserIsPasswdMD5Encrypt(const char *szPasswd)
{
    if (!szPasswd) return ZOLT_FAIL(0, SLIB_E_PARAM, "no password text");
    const char *p = std::strstr(szPasswd, "$1$");
    return p && std::strlen(p) > 12 ? 1 : 0;
}

extern "C" char *SzSDKIWrapMD5Encrypt(const char *szPasswd, const char *szSalt)
{
    if (!szPasswd || !szSalt) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "MD5 crypt: missing argument");
    return ZOLT_C_BOUNDARY(static_cast<char *>(nullptr), [&]() -> char * {
        char salt[32] = {};
        if (*szSalt) {
            // A stored MD5-crypt value keeps its salt; other text is the salt itself.
            std::snprintf(salt, sizeof salt, ZOLTUserIsPasswdMD5Encrypt(szSalt) ? "%s" : "$1$%s", szSalt);
        } else {
            // Two fresh characters from the random source, so accounts made in the same
            // second do not share a salt.
            const std::string fresh = zolt::crypt::randomSaltChars(2);
            if (fresh.empty()) return ZOLT_FAIL_ERRNO(nullptr, SLIB_E_INVAL, "MD5 crypt: no random salt");
            std::snprintf(salt, sizeof salt, "$1$%s", fresh.c_str());
        }
        errno = 0;
        char *result = ::crypt(szPasswd, salt);
        if (!result || *result == '*') return ZOLT_FAIL_ERRNO(nullptr, SLIB_E_INVAL, "crypt refused the salt");
        return result;
    });
}
