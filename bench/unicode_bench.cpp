// Upper-casing 1,000 account-like names: SLIBUnicodeUTF8StrUpper against ICU's own
// UnicodeString round trip (UTF-8 in, upper-cased with the root locale, UTF-8 out).
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zolt/unicode.h>

namespace {

// Mostly ASCII names, some with accents, Greek, Cyrillic, CJK and the sharp s.
const std::vector<std::string> &names()
{
    // Built once on first use. Each name is stem i % 16 plus the decimal index, for example i = 17
    // gives "backup17", so the 16 stems repeat across the 1,000 names.
    static const std::vector<std::string> list = [] {
        const char *stems[] = {"admin",         "backup",        "guest",     "media_share",
                               "Public",        "john.smith",    "TimeMachine", "jos\xC3\xA9",
                               "m\xC3\xBCller", "stra\xC3\x9F" "e", "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
                               "\xD0\xBC\xD0\xB0\xD1\x88\xD0\xB0", "\xE5\xB1\xB1\xE7\x94\xB0",
                               "fran\xC3\xA7ois-Photos", "ops-team",    "Downloads"};
        std::vector<std::string> v;
        for (int i = 0; i < 1000; ++i) v.push_back(std::string(stems[i % 16]) + std::to_string(i));
        return v;
    }();
    return list;
}

// Converts to UTF-16, upper-cases with the root locale and converts back, so the result may be
// longer than the input.
std::string icuUpper(const std::string &name)
{
    std::string out;
    icu::UnicodeString::fromUTF8(name).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

void checkSameResults()
{
    for (const std::string &name : names()) {
        char buf[256];
        // A negative return counts as a difference. buf is compared as a C string, so the library
        // must terminate it within 256 bytes.
        int n = SLIBUnicodeUTF8StrUpper(name.c_str(), buf, sizeof buf);
        if (n < 0 || icuUpper(name) != buf) {
            std::fprintf(stderr, "unicode_bench: results differ for %s\n", name.c_str());
            std::exit(1);
        }
    }
}

void BM_LibraryUpper(benchmark::State &state)
{
    // Runs before the timed loop and exits the program on the first mismatch, so timing is only
    // reported for identical results.
    checkSameResults();
    char buf[256];
    for (auto _ : state) {
        for (const std::string &name : names()) {
            benchmark::DoNotOptimize(SLIBUnicodeUTF8StrUpper(name.c_str(), buf, sizeof buf));
            // Forces the writes to buf to count as used, since DoNotOptimize covers only the
            // return value.
            benchmark::ClobberMemory();
        }
    }
    // Counts names rather than iterations; with 1,000 names, each iteration adds 1,000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_LibraryUpper);

void BM_IcuUnicodeStringUpper(benchmark::State &state)
{
    for (auto _ : state) {
        for (const std::string &name : names()) {
            std::string out;
            // A new std::string is created per name, as icuUpper does, so allocation is part of
            // the measured cost.
            icu::UnicodeString::fromUTF8(name).toUpper(icu::Locale::getRoot()).toUTF8String(out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names().size()));
}
BENCHMARK(BM_IcuUnicodeStringUpper);

}  // namespace
