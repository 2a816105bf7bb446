// Writes a converter table (.ucm, the input of ICU's makeconv) that reproduces one of ICU's
// own converters under another name. The appliance opens its code page converters by the
// names of its converter table ("zolt_win_english", ...); each of them is built from the
// ICU converter for the same code page.
//
//   ucm_from_icu ICU-CONVERTER NEW-NAME OUTPUT.ucm
//
// The table holds every mapping of the source converter for single code points:
// round trips (|0), fallbacks from Unicode (|1) and fallbacks to Unicode (|3), with the
// source's substitution bytes. Converters of up to two bytes per character are
// supported; a multi-byte table gets a state table derived from the lead and trail bytes
// that the source's mappings use and that the source accepts.
#include <unicode/ucnv.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
struct SetCloser {
    void operator()(USet *s) const { uset_close(s); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;
using SetPtr = std::unique_ptr<USet, SetCloser>;

using Bytes = std::string;

// The bytes of one code point in the converter, or empty when it has no mapping.
Bytes fromUnicode(UConverter *cnv, UChar32 cp)
{
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, cp);
    char out[16];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(cnv);
    int32_t n = ucnv_fromUChars(cnv, out, sizeof out, units, length, &status);
    if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING) return {};
    return Bytes(out, static_cast<size_t>(n));
}

// The one code point that a byte sequence maps to, or -1 (unassigned, illegal, incomplete
// or a sequence of several code points).
UChar32 toUnicode(UConverter *cnv, const Bytes &bytes)
{
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv);
    int32_t n = ucnv_toUChars(cnv, out, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) || n <= 0 || n > 2) return -1;
    int32_t i = 0;
    UChar32 cp;
    U16_NEXT(out, i, n, cp);
    return i == n ? cp : -1;
}

// How the source decodes a byte sequence: success, unassigned (U_INVALID_CHAR_FOUND),
// illegal (U_ILLEGAL_CHAR_FOUND) or incomplete (U_TRUNCATED_CHAR_FOUND).
UErrorCode decodeStatus(UConverter *cnv, const Bytes &bytes)
{
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(cnv);
    ucnv_toUChars(cnv, out, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status;
}

std::string hexBytes(const Bytes &bytes)
{
    std::string text;
    char buf[8];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "\\x%02X", b);
        text += buf;
    }
    return text;
}

// One state table row: byte ranges that share the same entry text.
std::string stateRow(const std::array<std::string, 256> &entry)
{
    std::string row;
    int b = 0;
    while (b < 256) {
        int end = b;
        while (end + 1 < 256 && entry[end + 1] == entry[b]) ++end;
        char range[16];
        if (end == b)
            std::snprintf(range, sizeof range, "%x", b);
        else
            std::snprintf(range, sizeof range, "%x-%x", b, end);
        if (!row.empty()) row += ", ";
        row += range + entry[b];
        b = end + 1;
    }
    return row;
}

struct Mapping {
    Bytes bytes;
    int flag;
};

int run(const char *source, const char *name, const char *outPath)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(source, &status));
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ucm_from_icu: ICU has no converter %s (%s)\n", source, u_errorName(status));
        return 1;
    }
    UConverter *c = cnv.get();
    const int maxBytes = ucnv_getMaxCharSize(c);
    const int minBytes = ucnv_getMinCharSize(c);
    if (maxBytes > 2 || minBytes != 1) {
        std::fprintf(stderr, "ucm_from_icu: %s uses %d..%d bytes per character; only 1..2 are supported\n",
                     source, minBytes, maxBytes);
        return 1;
    }
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(c, true);

    SetPtr roundTrip(uset_openEmpty());
    SetPtr withFallbacks(uset_openEmpty());
    ucnv_getUnicodeSet(c, roundTrip.get(), UCNV_ROUNDTRIP_SET, &status);
    ucnv_getUnicodeSet(c, withFallbacks.get(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ucm_from_icu: cannot read the mappings of %s (%s)\n", source, u_errorName(status));
        return 1;
    }

    std::multimap<UChar32, Mapping> mappings;
    std::map<Bytes, UChar32> roundTripBytes;
    const int32_t ranges = uset_getItemCount(withFallbacks.get());
    for (int32_t r = 0; r < ranges; ++r) {
        UChar32 start, end;
        UErrorCode itemStatus = U_ZERO_ERROR;
        if (uset_getItem(withFallbacks.get(), r, &start, &end, nullptr, 0, &itemStatus) != 0) continue;
        for (UChar32 cp = start; cp <= end; ++cp) {
            Bytes bytes = fromUnicode(c, cp);
            if (bytes.empty()) continue;
            bool both = uset_contains(roundTrip.get(), cp) && toUnicode(c, bytes) == cp;
            mappings.emplace(cp, Mapping{bytes, both ? 0 : 1});
            if (both) roundTripBytes.emplace(bytes, cp);
        }
    }

    // The byte structure: a lead byte starts a two-byte sequence (it is the first byte of a
    // two-byte mapping, or the source reports it incomplete alone); a byte the source calls
    // illegal alone stays illegal; every other byte stands for itself, mapped or not. A
    // trail byte is one that some lead byte accepts (mapped, or valid but unassigned).
    std::array<bool, 256> lead{}, illegal{}, trail{};
    for (const auto &[cp, m] : mappings)
        if (m.bytes.size() == 2) lead[static_cast<unsigned char>(m.bytes[0])] = true;
    for (int b = 0; b < 256; ++b) {
        UErrorCode err = decodeStatus(c, Bytes(1, static_cast<char>(b)));
        if (err == U_TRUNCATED_CHAR_FOUND) lead[b] = true;
        if (err == U_ILLEGAL_CHAR_FOUND) illegal[b] = true;
    }
    for (const auto &[cp, m] : mappings) {
        if (m.bytes.size() == 1 && lead[static_cast<unsigned char>(m.bytes[0])]) {
            std::fprintf(stderr, "ucm_from_icu: %s uses byte %02x both alone and as a lead byte\n", source,
                         static_cast<unsigned char>(m.bytes[0]));
            return 1;
        }
    }
    for (int b = 0; b < 256; ++b) {
        if (!lead[b]) continue;
        for (int t = 0; t < 256; ++t) {
            UErrorCode err = decodeStatus(c, Bytes{static_cast<char>(b), static_cast<char>(t)});
            if (U_SUCCESS(err) || err == U_INVALID_CHAR_FOUND) trail[t] = true;
        }
    }

    // Sequences that only decode (fallbacks to Unicode).
    auto addReverse = [&](const Bytes &bytes) {
        if (roundTripBytes.count(bytes)) return;
        UChar32 cp = toUnicode(c, bytes);
        if (cp >= 0) mappings.emplace(cp, Mapping{bytes, 3});
    };
    for (int b = 0; b < 256; ++b) {
        if (lead[b]) {
            for (int t = 0; t < 256; ++t)
                if (trail[t]) addReverse(Bytes{static_cast<char>(b), static_cast<char>(t)});
        } else {
            addReverse(Bytes(1, static_cast<char>(b)));
        }
    }

    char sub[8];
    int8_t subLength = sizeof sub;
    ucnv_getSubstChars(c, sub, &subLength, &status);
    if (U_FAILURE(status) || subLength <= 0) {
        std::fprintf(stderr, "ucm_from_icu: %s has no substitution bytes\n", source);
        return 1;
    }

    // A multi-byte converter may also have a one-byte substitute that ICU writes for some
    // unmappable code points (|2 mappings) and whose presence makes it decode an
    // unassigned single byte as U+001A. No interface tells it, so it is read from the
    // source's default substitution of every unmappable code point.
    const Bytes subBytes(sub, static_cast<size_t>(subLength));
    Bytes sub1;
    if (maxBytes > 1) {
        UErrorCode openStatus = U_ZERO_ERROR;
        ConverterPtr plain(ucnv_open(source, &openStatus));
        if (U_FAILURE(openStatus)) return 1;
        std::vector<UChar32> toSub1;
        for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
            if (U_IS_SURROGATE(cp) || uset_contains(withFallbacks.get(), cp)) continue;
            Bytes written = fromUnicode(plain.get(), cp);
            if (written.size() != 1 || written == subBytes) continue;
            if (!sub1.empty() && written != sub1) {
                std::fprintf(stderr, "ucm_from_icu: %s substitutes with more than one single byte\n", source);
                return 1;
            }
            sub1 = written;
            toSub1.push_back(cp);
        }
        for (UChar32 cp : toSub1) mappings.emplace(cp, Mapping{sub1, 2});
        if (sub1.empty()) {
            for (int b = 0; b < 256 && sub1.empty(); ++b) {
                if (lead[b] || decodeStatus(c, Bytes(1, static_cast<char>(b))) != U_INVALID_CHAR_FOUND) continue;
                UChar decoded[4];
                UErrorCode decodeErr = U_ZERO_ERROR;
                char byte = static_cast<char>(b);
                int32_t n = ucnv_toUChars(plain.get(), decoded, 4, &byte, 1, &decodeErr);
                // Only its presence shows here, not its value: the usual SUB control.
                if (U_SUCCESS(decodeErr) && n == 1 && decoded[0] == 0x1A) sub1 = Bytes(1, '\x1A');
            }
        }
    }

    std::ofstream out(outPath, std::ios::trunc);
    out << "# Generated from ICU's converter " << ucnv_getName(c, &status) << " (\"" << source
        << "\"); do not edit.\n";
    out << "<code_set_name>               \"" << name << "\"\n";
    out << "<mb_cur_max>                  " << maxBytes << "\n";
    out << "<mb_cur_min>                  " << minBytes << "\n";
    out << "<uconv_class>                 \"" << (maxBytes == 1 ? "SBCS" : "MBCS") << "\"\n";
    out << "<subchar>                     " << hexBytes(Bytes(sub, static_cast<size_t>(subLength))) << "\n";
    if (!sub1.empty()) out << "<subchar1>                    " << hexBytes(sub1) << "\n";
    out << "<icu:charsetFamily>           \"ASCII\"\n";
    if (maxBytes == 2) {
        std::array<std::string, 256> initial, second;
        for (int b = 0; b < 256; ++b) {
            initial[b] = lead[b] ? ":1" : illegal[b] ? ".i" : "";
            second[b] = trail[b] ? "" : ".i";
        }
        out << "<icu:state>                   " << stateRow(initial) << "\n";
        out << "<icu:state>                   " << stateRow(second) << "\n";
    }
    out << "\nCHARMAP\n";
    char line[64];
    for (const auto &[cp, m] : mappings) {
        std::snprintf(line, sizeof line, "<U%04X> %s |%d\n", static_cast<unsigned>(cp), hexBytes(m.bytes).c_str(),
                      m.flag);
        out << line;
    }
    out << "END CHARMAP\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "ucm_from_icu: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: ucm_from_icu ICU-CONVERTER NEW-NAME OUTPUT.ucm\n");
        return 2;
    }
    return run(argv[1], argv[2], argv[3]);
}
