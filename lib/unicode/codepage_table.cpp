/*
 * Turns a configured code page name into a converter number for the kind asked, and a converter
 * number into the name of the ICU converter opened for it. SLIBUnicodeCodepageValueParse finds the
 * name in kCodePages, ignoring ASCII case, and returns its OEM number, its Windows number plus
 * kMacOffset, or its Windows number. converterName then indexes kConverterNames by such a number.
 */
#include "unicode/codepage_table.h"

#include <zolt/error.h>
#include <zolt/unicode.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"

namespace zolt::unicode {
namespace {

// The configured code page names with their Windows and OEM converter numbers; the Mac
// number is the Windows number plus kMacOffset.
struct CodePage {
    const char *name;
    int windows;
    int oem;
};
// For example "enu" has Windows number 15, so its Mac number is 31 ("zolt_mac_eng_euro"); "rus"
// gives 14 and 30 ("zolt_mac_cyrillic").
constexpr int kMacOffset = 16;
constexpr CodePage kCodePages[] = {
    {"utf8", 0, 0},  {"enu", 15, 2}, {"fre", 15, 4}, {"ger", 15, 4}, {"ita", 15, 4}, {"spn", 15, 4},
    {"cht", 12, 12}, {"chs", 10, 10}, {"jpn", 9, 9},  {"krn", 11, 11}, {"ptb", 15, 4}, {"rus", 14, 8},
    {"dan", 15, 4},  {"nor", 15, 4}, {"sve", 15, 4}, {"nld", 15, 4}, {"plk", 13, 5}, {"ptg", 15, 4},
    {"hun", 13, 5},  {"trk", 17, 6}, {"csy", 13, 5},
};

// Indexed by converter number and sized SLIB_CONVERTER_MAX + 1, so every number converterName
// accepts has an entry; several numbers share one converter name.
constexpr const char *kConverterNames[SLIB_CONVERTER_MAX + 1] = {
    "UTF-8",                   // 0
    "UTF-16",                  // 1
    "zolt_win_english",        // 2
    "zolt_win_greek",          // 3
    "zolt_win_westeuro",       // 4
    "zolt_win_latin2",         // 5
    "zolt_win_turkish",        // 6
    "zolt_win_icelandic",      // 7
    "zolt_win_cyrillic",       // 8
    "zolt_win_japanese",       // 9
    "zolt_win_chinsimp",       // 10
    "zolt_win_korean",         // 11
    "zolt_win_chintrad",       // 12
    "zolt_win_easteuro_1250",  // 13
    "zolt_win_cyrillic_1251",  // 14
    "zolt_win_westeuro_1252",  // 15
    "zolt_win_greek_1253",     // 16
    "zolt_win_turkish_1254",   // 17
    "zolt_mac_eng_euro",       // 18
    "zolt_mac_greek",          // 19
    "zolt_mac_eng_euro",       // 20
    "zolt_mac_eng_euro",       // 21
    "zolt_mac_turkish",        // 22
    "zolt_mac_eng_euro",       // 23
    "zolt_mac_cyrillic",       // 24
    "zolt_mac_japanese",       // 25
    "zolt_mac_chinsimp",       // 26
    "zolt_mac_korean",         // 27
    "zolt_mac_chintrad",       // 28
    "zolt_mac_eng_euro",       // 29
    "zolt_mac_cyrillic",       // 30
    "zolt_mac_eng_euro",       // 31
    "zolt_mac_greek",          // 32
    "zolt_mac_turkish",        // 33
};

// Names match without regard to ASCII case, whatever the process's C locale.
bool sameName(const char *a, const char *b)
{
    // Only A to Z are folded, so bytes above 127 compare exactly and the result cannot change with
    // the locale, as tolower's could.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {
    }
    // Equal only when both strings end together: "enu" against "ENUS" stops with '\0' facing 'S'
    // and fails.
    return lower(*a) == lower(*b);
}

}  // namespace

const char *converterName(int number)
{
    return number >= 0 && number <= SLIB_CONVERTER_MAX ? kConverterNames[number] : nullptr;
}

}  // namespace zolt::unicode

extern "C" int SLIBUnicodeCodepageValueParse(int iKind, const char *szName)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        using namespace zolt::unicode;
        if (iKind < SLIB_CODEPAGE_WIN || iKind > SLIB_CODEPAGE_MEDIASERVICE) {
            ZOLT_LOG_ERR("Bad parameter (%d).", iKind);
            return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
        }
        if (szName == nullptr) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        for (const CodePage &page : kCodePages) {
            if (!sameName(page.name, szName)) continue;
            switch (iKind) {
            case SLIB_CODEPAGE_OEM: return page.oem;
            case SLIB_CODEPAGE_MAC: return page.windows + kMacOffset;
            default: return page.windows;
            }
        }
        // An unknown name gives -1 without the error reporting the parameter checks do.
        return -1;
    });
}
