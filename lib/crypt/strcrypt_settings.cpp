// The rotor scrambler's settings file. Every component that scrambles or unscrambles reads
// the same file; it is made once, completely, and linked into place, so two first uses at
// the same moment agree on one set of values.
#include "crypt/strcrypt_settings.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <zolt/key_value.h>

#include "common/fail.h"
#include "common/unique_fd.h"
#include "crypt/salt_char.h"

namespace zolt::crypt {

namespace {

constexpr size_t kKeyLength = 9;
constexpr size_t kSaltLength = 2;

bool isSaltText(const std::string &s)
{
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '/') return false;
    return true;
}

// Writes fresh random settings to a private file beside path and links it to path;
// a file another process linked first wins. false with a code when neither happened.
bool createSettings(const char *path)
{
    std::string key = randomSaltChars(kKeyLength);
    std::string salt = randomSaltChars(kSaltLength);
    int32_t seed = 0;
    while (seed == 0)
        if (getrandom(&seed, sizeof seed, 0) != sizeof seed) return ZOLT_FAIL_ERRNO(false, SLIB_E_INVAL, "no random seed");
    if (key.empty() || salt.empty()) return ZOLT_FAIL_ERRNO(false, SLIB_E_INVAL, "no random key");
    const std::string text = "key=" + key + "\nsalt=" + salt + "\nseed=" + std::to_string(seed) + "\n";

    std::string temp = std::string(path) + ".XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "cannot create %s", temp.c_str());
    bool ok = fchmod(fd.get(), 0600) == 0 && write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              fsync(fd.get()) == 0;
    if (ok && link(temp.c_str(), path) != 0 && errno != EEXIST) ok = false;
    const int err = errno;
    unlink(temp.c_str());
    errno = err;
    if (!ok) return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "cannot write %s", path);
    return true;
}

bool readValue(const char *path, const char *name, char *buf, int size)
{
    if (SLIBFileGetKeyValue(path, name, buf, size, 0) > 0) return true;
    return ZOLT_FAIL(false, SLIBErrorGet() ? SLIBErrorGet() : SLIB_E_FORMAT, "%s: no usable \"%s\"", path, name);
}

}  // namespace

std::optional<StrCryptSettings> loadStrCryptSettings(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT) return ZOLT_FAIL_ERRNO(std::nullopt, SLIB_E_OPEN, "stat(%s)", path);
        if (!createSettings(path)) return std::nullopt;
    }
    char key[32], salt[32], seed[32];
    if (!readValue(path, "key", key, sizeof key) || !readValue(path, "salt", salt, sizeof salt) ||
        !readValue(path, "seed", seed, sizeof seed))
        return std::nullopt;
    StrCryptSettings s{key, salt, 0};
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(seed, &end, 10);
    if (s.key.size() != kKeyLength || s.salt.size() != kSaltLength || !isSaltText(s.salt) || end == seed || *end ||
        errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return ZOLT_FAIL(std::nullopt, SLIB_E_FORMAT, "%s: key, salt or seed out of form", path);
    s.seed = static_cast<int32_t>(value);
    return s;
}

}  // namespace zolt::crypt
