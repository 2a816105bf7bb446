// The three-rotor scrambler of the classic Unix crypt(1) command (256 positions per rotor),
// keyed by the settings file. The machine is its own inverse.
#include <crypt.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include <zolt/crypt.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "crypt/strcrypt_settings.h"

namespace {

struct Rotors {
    std::array<uint8_t, 256> t1{}, t2{}, t3{};
};

// Sets the rotors up from the settings; false when crypt(3) refuses the key and salt.
bool setUp(const zolt::crypt::StrCryptSettings &s, Rotors &r)
{
    const char *hashed = ::crypt(s.key.c_str(), s.salt.c_str());
    if (!hashed || *hashed == '*' || std::strlen(hashed) < 12) return false;
    char b[13] = {};
    std::memcpy(b, hashed, 12);
    // Signed 32-bit arithmetic that wraps, done in unsigned to stay defined.
    uint32_t seed = static_cast<uint32_t>(s.seed);
    for (int i = 0; i < 13; ++i) seed = seed * static_cast<uint32_t>(static_cast<int32_t>(b[i])) + static_cast<uint32_t>(i);
    for (int i = 0; i < 256; ++i) {
        r.t1[i] = static_cast<uint8_t>(i);
        r.t3[i] = 0;
    }
    for (int i = 0; i < 256; ++i) {
        seed = 5 * seed + static_cast<uint32_t>(static_cast<int32_t>(b[i % 13]));
        uint32_t random = static_cast<uint32_t>(static_cast<int32_t>(seed) % 65521);
        const int k = 255 - i;
        const int ic = static_cast<int>((random & 255) % static_cast<uint32_t>(k + 1));
        std::swap(r.t1[k], r.t1[ic]);
        random >>= 8;
        // Position 0 is always paired by the time k reaches it (256 positions pair up).
        if (r.t3[k] != 0 || k == 0) continue;
        int other = static_cast<int>((random & 255) % static_cast<uint32_t>(k));
        while (r.t3[other] != 0) other = (other + 1) % k;
        r.t3[k] = static_cast<uint8_t>(other);
        r.t3[other] = static_cast<uint8_t>(k);
    }
    for (int i = 0; i < 256; ++i) r.t2[r.t1[i]] = static_cast<uint8_t>(i);
    return true;
}

// The rotors for the current settings, set up again only when the settings change.
std::optional<Rotors> rotorsFor(const zolt::crypt::StrCryptSettings &s)
{
    static std::mutex mutex;
    static std::optional<zolt::crypt::StrCryptSettings> cachedFor;
    static Rotors cached;
    std::lock_guard lock(mutex);
    if (!cachedFor || !(*cachedFor == s)) {
        if (!setUp(s, cached)) return std::nullopt;
        cachedFor = s;
    }
    return cached;
}

}  // namespace

extern "C" int ZOLTStrCryptBytes(const void *pIn, int cbIn, char *szOut, int cbOut)
{
    if (!pIn || !szOut || cbIn < 0) {
        zolt::logf(LOG_ERR, "%s %s(%d): wrong parameters", "crypt_str_crypt.c", "ZOLTStrCrypt", __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    if (cbIn >= cbOut) {
        zolt::logf(LOG_ERR, "%s %s(%d): iLen is not enough!!", "crypt_str_crypt.c", "ZOLTStrCrypt", __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_BUFSIZE);
    }
    return ZOLT_C_BOUNDARY(-1, [&] {
        const auto settings = zolt::crypt::loadStrCryptSettings(ZOLT_STRCRYPT_CONF);
        if (!settings) return -1;
        const auto rotors = rotorsFor(*settings);
        if (!rotors) return ZOLT_FAIL_ERRNO(-1, SLIB_E_INVAL, "crypt refused the scrambler's key and salt");
        std::memset(szOut, 0, static_cast<size_t>(cbOut));
        const Rotors &r = *rotors;
        const auto *bytes = static_cast<const unsigned char *>(pIn);
        unsigned x = 0, y = 0;
        for (int i = 0; i < cbIn; ++i) {
            const unsigned v = r.t2[(r.t3[(r.t1[(bytes[i] + x) & 255] + y) & 255] - y) & 255] - x;
            szOut[i] = static_cast<char>(v & 255);
            if (++x == 256) {
                x = 0;
                y = (y + 1) & 255;
            }
        }
        return 0;
    });
}

extern "C" int ZOLTStrCrypt(const char *szIn, char *szOut, int cbOut)
{
    const size_t length = szIn ? std::strlen(szIn) : 0;
    return ZOLTStrCryptBytes(szIn, length > INT32_MAX ? INT32_MAX : static_cast<int>(length), szOut, cbOut);
}
