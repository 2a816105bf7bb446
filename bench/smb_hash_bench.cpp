// LM and NT text forms of 10,000 passwords (UserSmbLMHashHex + UserSmbNTHashHex) against the
// least a program could do with nettle for the same texts: ASCII upper-casing into 14 bytes,
// the two DES encryptions of the LM constant, MD4 of the UTF-16LE password, hex formatting.
// The library reads the code page from /etc/zoltinfo.conf, so this runs in the simulated
// appliance: sim/appliance-run -- build/bench/smb_hash_bench
#include <nettle/des.h>
#include <nettle/md4.h>
#include <stdio.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/crypt.h>
#include <zolt/key_value.h>

#include "sandbox_guard.h"

namespace {

constexpr int kPasswords = 10000;

const std::vector<std::string> &passwords()
{
    // Built once on first use, which is main's equality check, so construction never falls inside
    // a timed loop. For example, i = 3 gives "Passw0rd-23757".
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kPasswords; ++i) v.push_back("Passw0rd-" + std::to_string(i * 7919));
        return v;
    }();
    return all;
}

// Writes exactly 16 bytes as 32 upper-case hex digits plus a terminator, so out needs 33 chars. A
// byte 0xA7 becomes "A7", high nibble first.
void hex(const uint8_t *hash, char *out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = digits[hash[i] >> 4];
        out[2 * i + 1] = digits[hash[i] & 15];
    }
    out[32] = '\0';
}

void nettleLm(const std::string &pw, char *out)
{
    uint8_t p14[14] = {};
    // toupper on the unsigned byte upper-cases ASCII letters only; characters past the fourteenth
    // are dropped. "Passw0rd-0" has 10 chars, so the last 4 bytes stay zero.
    for (size_t i = 0; i < pw.size() && i < 14; ++i) p14[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(pw[i])));
    static const uint8_t constant[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    uint8_t hash[16];
    for (int h = 0; h < 2; ++h) {
        const uint8_t *s = p14 + 7 * h;
        // Spreads the 56 bits of a 7-byte half over eight 7-bit groups, most significant first.
        // For example, the first key byte is s[0] without its low bit.
        uint8_t k[8] = {static_cast<uint8_t>(s[0] >> 1),
                        static_cast<uint8_t>(((s[0] & 1) << 6) | (s[1] >> 2)),
                        static_cast<uint8_t>(((s[1] & 3) << 5) | (s[2] >> 3)),
                        static_cast<uint8_t>(((s[2] & 7) << 4) | (s[3] >> 4)),
                        static_cast<uint8_t>(((s[3] & 15) << 3) | (s[4] >> 5)),
                        static_cast<uint8_t>(((s[4] & 31) << 2) | (s[5] >> 6)),
                        static_cast<uint8_t>(((s[5] & 63) << 1) | (s[6] >> 7)),
                        static_cast<uint8_t>(s[6] & 127)};
        // Moves each 7-bit group into the top of its byte, leaving the low bit as the DES parity
        // position, which is left zero.
        for (uint8_t &b : k) b = static_cast<uint8_t>(b << 1);
        struct des_ctx ctx;
        des_set_key(&ctx, k);
        // Each half's key encrypts the same 8-byte constant. Half 0 fills hash[0..7] and half 1
        // fills hash[8..15].
        des_encrypt(&ctx, 8, hash + 8 * h, constant);
    }
    hex(hash, out);
}

void nettleNt(const std::string &pw, char *out)
{
    uint8_t units[254];
    size_t n = 0;
    // Widens each byte into a little-endian 16-bit unit with a zero high byte. The loop stops at
    // 127 units to fit units[254].
    for (size_t i = 0; i < pw.size() && n < 127; ++i, ++n) {
        units[2 * n] = static_cast<uint8_t>(pw[i]);
        units[2 * n + 1] = 0;
    }
    struct md4_ctx ctx;
    md4_init(&ctx);
    // Hashes 2n bytes, the whole widened password; an empty password hashes zero bytes.
    md4_update(&ctx, 2 * n, units);
    uint8_t hash[16];
    md4_digest(&ctx, 16, hash);
    hex(hash, out);
}

void BM_LibraryLmNtText(benchmark::State &state)
{
    char lm[33], nt[33];
    for (auto _ : state) {
        // One iteration computes both texts for all 10,000 passwords. DoNotOptimize keeps the
        // compiler from dropping the unused outputs.
        for (const std::string &pw : passwords()) {
            UserSmbLMHashHex(pw.c_str(), lm);
            UserSmbNTHashHex(pw.c_str(), nt);
            benchmark::DoNotOptimize(lm);
            benchmark::DoNotOptimize(nt);
        }
    }
}
BENCHMARK(BM_LibraryLmNtText)->Unit(benchmark::kMillisecond);

void BM_NettleDirectLmNtText(benchmark::State &state)
{
    char lm[33], nt[33];
    for (auto _ : state) {
        for (const std::string &pw : passwords()) {
            nettleLm(pw, lm);
            nettleNt(pw, nt);
            benchmark::DoNotOptimize(lm);
            benchmark::DoNotOptimize(nt);
        }
    }
}
BENCHMARK(BM_NettleDirectLmNtText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!zolt::sim::insideSandbox()) {
        fprintf(stderr, "%s: run it in the simulated appliance (sim/appliance-run -- %s)\n", argv[0], argv[0]);
        return 77;
    }
    // Written before any library call, because UserSmbLMHashHex depends on the code page read from
    // this file.
    FILE *conf = fopen(SLIB_ZOLTINFO_CONF, "w");
    if (!conf || fputs("codepage=\"enu\"\n", conf) < 0 || fclose(conf) != 0) return 1;
    // Both sides must give the same texts, or the comparison means nothing.
    for (const std::string &pw : passwords()) {
        char a[33], b[33];
        UserSmbLMHashHex(pw.c_str(), a);
        nettleLm(pw, b);
        // The comma operator prints the message and then returns 1.
        if (strcmp(a, b) != 0) return fprintf(stderr, "LM differs for %s\n", pw.c_str()), 1;
        UserSmbNTHashHex(pw.c_str(), a);
        nettleNt(pw, b);
        if (strcmp(a, b) != 0) return fprintf(stderr, "NT differs for %s\n", pw.c_str()), 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
