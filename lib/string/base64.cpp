// Base64 (standard alphabet, "=" padding, one line) with the appliance's own rules for
// where encoding stops and what a decode reports. Files written by earlier firmware
// depend on both, so these are not interchangeable with a general-purpose codec.
#include <array>
#include <cstdint>
#include <cstring>

#include <zolt/str.h>

#include "common/fail.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for every other byte ("=" included).
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}();

// The encoding lives in one static buffer; 1533 input bytes (511 groups) give 2044
// characters, which fit with the terminator.
constexpr unsigned kEncodeBufferSize = 2048;
constexpr unsigned kMaxEncodeInput = 1533;
char g_encoded[kEncodeBufferSize];

}  // namespace

extern "C" {

const char *SzBase64EncodeOneLine(const char *pData, unsigned cbData)
{
    std::memset(g_encoded, 0, sizeof g_encoded);
    if (!pData) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "bad parameters");
    const auto *bytes = reinterpret_cast<const unsigned char *>(pData);

    // Encoding stops before a group whose first byte is 0. Input beyond what the buffer
    // can hold is refused as a whole rather than cut short, so no caller ever stores a
    // truncated encoding believing it complete.
    unsigned n = 0;
    while (n < cbData && n <= kMaxEncodeInput && bytes[n] != 0) n += cbData - n < 3 ? cbData - n : 3;
    if (n > kMaxEncodeInput) return ZOLT_FAIL(nullptr, SLIB_E_BUFSIZE, "result does not fit the buffer");

    char *w = g_encoded;
    for (unsigned i = 0; i < n; i += 3) {
        const unsigned k = n - i < 3 ? n - i : 3;
        const uint32_t group = bytes[i] << 16 | (k > 1 ? bytes[i + 1] << 8 : 0) | (k > 2 ? bytes[i + 2] : 0);
        *w++ = kAlphabet[group >> 18 & 63];
        *w++ = kAlphabet[group >> 12 & 63];
        *w++ = k > 1 ? kAlphabet[group >> 6 & 63] : '=';
        *w++ = k > 2 ? kAlphabet[group & 63] : '=';
    }
    return g_encoded;
}

int SLIBBase64Decode(const char *szSrc, unsigned cbSrc, unsigned char *pOut, unsigned *pcbOut)
{
    if (!pcbOut) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
    if (!szSrc || (!pOut && *pcbOut > 0)) {
        *pcbOut = 0;
        return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
    }
    const unsigned capacity = *pcbOut;
    unsigned written = 0;
    // Bytes past the capacity are dropped, but decoding goes on to judge the whole input.
    auto emit = [&](unsigned value) {
        if (written < capacity) pOut[written++] = static_cast<unsigned char>(value);
    };
    auto valueOf = [](char c) { return kValues[static_cast<unsigned char>(c)]; };

    const char *p = szSrc;
    unsigned left = cbSrc;
    while (left > 1) {
        const int a = valueOf(p[0]);
        const int b = valueOf(p[1]);
        if (a < 0 || b < 0) break;
        emit(a << 2 | b >> 4);
        if (left == 2) break;

        // "=" is accepted only in the last group of exactly four characters: in the
        // fourth place, or in both the third and the fourth.
        if (p[2] == '=') {
            if (left != 4 || p[3] != '=') break;
        } else {
            const int c = valueOf(p[2]);
            if (c < 0) break;
            emit((b << 4 | c >> 2) & 0xFF);
            if (left == 3) break;
            if (p[3] == '=') {
                if (left != 4) break;
            } else {
                const int d = valueOf(p[3]);
                if (d < 0) break;
                emit((c << 6 | d) & 0xFF);
            }
        }
        p += 4;
        left -= 4;
    }
    *pcbOut = written;
    return left == 0 ? 1 : 0;
}

}  // extern "C"
