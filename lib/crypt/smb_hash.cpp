// The LM and NT hashes of the SMB password file and their text forms (DES and MD4 of nettle).
#include <nettle/des.h>
#include <nettle/md4.h>


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <zolt/crypt.h>
#include <zolt/key_value.h>
#include <zolt/unicode.h>

#include "common/fail.h"
#include "common/file_watch.h"

namespace {

constexpr int kHashSize = 16;
constexpr int kTextLimit = 128;  // bytes of the upper-cased and the converted password
constexpr int kMaxUnits = 127;   // UTF-16 code units of the NT hash input

// Spreads 7 key bytes over the 8 bytes of a DES key. The low bit of each byte is DES's
// parity bit, which nettle's key schedule ignores, so it is left clear.
void desKeyFrom7(const unsigned char *in, uint8_t key[DES_KEY_SIZE])
{
    key[0] = in[0] >> 1;
    key[1] = static_cast<uint8_t>(((in[0] & 0x01) << 6) | (in[1] >> 2));
    key[2] = static_cast<uint8_t>(((in[1] & 0x03) << 5) | (in[2] >> 3));
    key[3] = static_cast<uint8_t>(((in[2] & 0x07) << 4) | (in[3] >> 4));
    key[4] = static_cast<uint8_t>(((in[3] & 0x0F) << 3) | (in[4] >> 5));
    key[5] = static_cast<uint8_t>(((in[4] & 0x1F) << 2) | (in[5] >> 6));
    key[6] = static_cast<uint8_t>(((in[5] & 0x3F) << 1) | (in[6] >> 7));
    key[7] = in[6] & 0x7F;
    for (int i = 0; i < DES_KEY_SIZE; ++i) key[i] = static_cast<uint8_t>(key[i] << 1);
}

// The Windows code page of the settings file. Reading the file costs more than the hash
// itself, so the number is kept while the file stays the same; a change is seen at the
// next call.
bool windowsCodePage(int &codepage)
{
    static std::mutex mutex;
    static zolt::FileWatch *const settings = new zolt::FileWatch(SLIB_ZOLTINFO_CONF);  // kept until the process ends
    static int kept = 0;
    std::lock_guard lock(mutex);
    if (settings->unchanged()) {
        codepage = kept;
        return true;
    }
    const bool watched = settings->renew();
    if (SLIBConfCodePageGet(SLIB_CODEPAGE_WIN, &codepage) != 0) {
        settings->forget();
        return false;
    }
    if (watched) kept = codepage;
    return true;
}

// The password as the LM hash takes it: upper-cased, in the Windows code page, 14 bytes.
bool lmInput(const char *password, unsigned char p14[14])
{
    char upper[kTextLimit];
    if (SLIBUnicodeUTF8StrUpper(password, upper, sizeof upper) < 0 || (*password && !*upper))
        return ZOLT_FAIL(false, SLIBErrorGet() ? SLIBErrorGet() : SLIB_E_PARAM, "LM hash: cannot upper-case a password of %zu bytes",
                         std::strlen(password));
    int codepage = 0;
    if (!windowsCodePage(codepage))
        return ZOLT_FAIL(false, SLIBErrorGet(), "LM hash: no Windows code page configured");
    char converted[kTextLimit];
    if (SLIBUnicodeStrUTF8ToCP(codepage, upper, converted, sizeof converted) < 0 || (*upper && !*converted))
        return ZOLT_FAIL(false, SLIBErrorGet() ? SLIBErrorGet() : SLIB_E_PARAM,
                         "LM hash: cannot convert a password of %zu bytes to code page %d", std::strlen(password), codepage);
    std::memset(p14, 0, 14);
    std::memcpy(p14, converted, std::min<size_t>(std::strlen(converted), 14));
    return true;
}

// Decodes UTF-8 into little-endian UTF-16 code units (one to three byte sequences);
// stops at the first byte that starts none of them. Returns the number of units.
int utf16leUnits(const char *password, unsigned char *out)
{
    const auto *s = reinterpret_cast<const unsigned char *>(password);
    int units = 0;
    size_t i = 0;
    while (s[i] && units < kMaxUnits) {
        unsigned cp;
        const unsigned char c = s[i];
        auto cont = [&](size_t k) { return s[i + k] >= 0x80 && s[i + k] <= 0xBF; };
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if (c >= 0xC0 && c < 0xE0 && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            // The password itself never goes to the log.
            zolt::logf(LOG_ERR, "%s:%d Bad UTF-8 character after [%d]-th character of string: [%zu bytes]",
                       __FILE_NAME__, __LINE__, units, std::strlen(password));
            break;
        }
        if (cp == 0) break;
        out[2 * units] = static_cast<unsigned char>(cp & 0xFF);
        out[2 * units + 1] = static_cast<unsigned char>(cp >> 8);
        ++units;
    }
    return units;
}

void toHex(const unsigned char *hash, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < kHashSize; ++i) {
        out[2 * i] = digits[hash[i] >> 4];
        out[2 * i + 1] = digits[hash[i] & 0x0F];
    }
    out[2 * kHashSize] = '\0';
}

using HashFunction = int (*)(const char *, unsigned char *, int);

// The text form of one hash into 33 bytes; the "no hash" text when it cannot be computed.
void writeHashText(const char *password, char *out, HashFunction hash, const char *what)
{
    if (!password || !out) {
        (void)ZOLT_FAIL(0, SLIB_E_PARAM, "%s text: missing argument", what);
        return;
    }
    unsigned char value[64];
    if (hash(password, value, sizeof value) != 0) {
        std::memcpy(out, ZOLT_SMB_NO_LM_HASH, sizeof ZOLT_SMB_NO_LM_HASH);
        return;
    }
    toHex(value, out);
}

}  // namespace

extern "C" int ZOLTEncodingSmbLmHash(const char *szPasswd, unsigned char *pOut, int cbOut)
{
    if (!szPasswd || !pOut) return ZOLT_FAIL(-1, SLIB_E_PARAM, "LM hash: missing argument");
    if (cbOut < kHashSize) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "LM hash: %d bytes of room", cbOut);
    unsigned char p14[14];
    if (!lmInput(szPasswd, p14)) return -1;
    static const uint8_t kLmConstant[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    for (int half = 0; half < 2; ++half) {
        uint8_t key[DES_KEY_SIZE];
        desKeyFrom7(p14 + 7 * half, key);
        struct des_ctx ctx;
        des_set_key(&ctx, key);  // weak keys are still set; the hash is defined for them too
        des_encrypt(&ctx, sizeof kLmConstant, pOut + 8 * half, kLmConstant);
    }
    return 0;
}

extern "C" int ZOLTEncodingSmbMd4Hash(const char *szPasswd, unsigned char *pOut, int cbOut)
{
    if (!szPasswd || !pOut) return ZOLT_FAIL(-1, SLIB_E_PARAM, "NT hash: missing argument");
    if (cbOut < kHashSize) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "NT hash: %d bytes of room", cbOut);
    unsigned char units[2 * kMaxUnits];
    const int n = utf16leUnits(szPasswd, units);
    struct md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, static_cast<size_t>(2 * n), units);
    md4_digest(&ctx, kHashSize, pOut);
    return 0;
}

extern "C" void UserSmbLMHashHex(const char *szPasswd, char *szOut)
{
    writeHashText(szPasswd, szOut, ZOLTEncodingSmbLmHash, "LM");
}

extern "C" void UserSmbNTHashHex(const char *szPasswd, char *szOut)
{
    writeHashText(szPasswd, szOut, ZOLTEncodingSmbMd4Hash, "NT");
}
