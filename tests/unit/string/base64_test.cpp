/*
 * Tests the one-line Base64 encoder and the decoder. The encoder returns a pointer to one buffer
 * that every call reuses, and it stops at the first three-byte group whose first byte is zero, so
 * a C string's terminator ends the encoding only when it starts a group. The decoder writes at
 * most the capacity passed in through cb, sets cb to the count written, and returns 1 only for
 * well-formed input. The helpers map a null encoding to "<null>" and copy the decoded bytes into a
 * string.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/str.h>

namespace {

std::string encode(const std::string &data, unsigned len)
{
    const char *encoded = SzBase64EncodeOneLine(data.data(), len);
    return encoded ? encoded : "<null>";
}

struct Decoded {
    int result;
    std::string bytes;
};

Decoded decode(const std::string &src, unsigned capacity = 64)
{
    // Capacity is bounded by this 64-byte buffer, so callers pass 64 at most.
    unsigned char out[64];
    unsigned cb = capacity;
    int result = SLIBBase64Decode(src.data(), static_cast<unsigned>(src.size()), out, &cb);
    return {result, std::string(reinterpret_cast<char *>(out), cb)};
}

}  // namespace

TEST(StrBase64, EncodeStopsOnlyAtAGroupStartingWithZero)
{
    struct Case {
        std::string data;
        unsigned len;
        const char *encoded;
    } cases[] = {
        {std::string("abcd\0", 5), 5, "YWJjZAA="},  // terminator included: encoded as data
        {"abcd", 4, "YWJjZA=="},
        {std::string("abc\0", 4), 4, "YWJj"},       // the terminator starts a group: stop
        {std::string("abcdef\0gh", 9), 9, "YWJjZGVm"},
        {std::string("a\0b", 3), 3, "YQBi"},
        {std::string("ab\0", 3), 3, "YWIA"},
        {std::string("\0ab", 3), 3, ""},
        {"\xff\xfe\xfd", 3, "//79"},
        {"f", 1, "Zg=="},
        {"fo", 2, "Zm8="},
        {"foobar", 6, "Zm9vYmFy"},
        {"ignored", 0, ""},
    };
    // "abcdef\0gh" with length 9 encodes the groups "abc" and "def", then stops at the zero-led
    // group, giving 8 characters. A zero in second or third place, as in "ab\0", is encoded, and a
    // zero-led first group gives an empty string.
    for (const Case &c : cases) EXPECT_EQ(encode(c.data, c.len), c.encoded) << c.encoded;
}

TEST(StrBase64, EncodeUsesOneClearedBufferAndRefusesTooMuchInput)
{
    const char *first = SzBase64EncodeOneLine("foobar", 6);
    ASSERT_NE(first, nullptr);
    // Both calls return the same address, so the shorter result overwrites the first.
    EXPECT_EQ(SzBase64EncodeOneLine("f", 1), first);
    EXPECT_STREQ(first, "Zg==");  // nothing of the longer encoding is left behind

    std::string longest;
    for (int i = 0; i < 511; ++i) longest += "abc";
    std::string expected;
    for (int i = 0; i < 511; ++i) expected += "YWJj";
    // 1533 bytes are 511 full groups, 2044 characters, and this is the longest input accepted.
    EXPECT_EQ(encode(longest, 1533), expected);

    // One byte more no longer fits: refused as a whole, never cut short.
    SLIBErrorSet(0);
    // 1534 bytes would need 512 groups, 2048 characters. The failure also clears the shared
    // buffer, so first now reads empty.
    EXPECT_EQ(SzBase64EncodeOneLine((longest + "x").c_str(), 1534), nullptr);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_BUFSIZE);
    EXPECT_STREQ(first, "");
    EXPECT_EQ(SzBase64EncodeOneLine(std::string(100000, 'q').c_str(), 100000), nullptr);

    // A larger length is fine when the encoding stops in time.
    std::string zeroPadded = std::string(300, 'a') + std::string(4000, '\0');
    // 300 bytes make 100 groups, 400 characters, and the zero starting the next group ends the
    // encoding before the length limit matters.
    EXPECT_EQ(encode(zeroPadded, static_cast<unsigned>(zeroPadded.size())).size(), 400u);

    SLIBErrorSet(0);
    EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 4), nullptr);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(StrBase64, DecodeResultAndBytes)
{
    struct Case {
        const char *src;
        int result;
        std::string bytes;
    } cases[] = {
        {"Zm9vYmFy", 1, "foobar"},
        {"Zm8=", 1, "fo"},
        {"Zg==", 1, "f"},
        {"", 1, ""},
        {"//79", 1, "\xff\xfe\xfd"},
        {"YWJjZAA=", 1, std::string("abcd\0", 5)},
        // incomplete input: what was read stays, the result is 0
        {"Zm9vYm", 0, "foob"},
        {"Zm9vYmF", 0, "fooba"},
        {"Zm9vY", 0, "foo"},
        {"Z", 0, ""},
        // "=" only in the last group of exactly four, fourth place or third and fourth
        {"Zg=a", 0, "f"},
        {"Zg=", 0, "f"},
        {"Zm8=Zm8=", 0, "fo"},
        {"Zg==Zg==", 0, "f"},
        {"=Zg=", 0, ""},
        {"Z=g=", 0, ""},
        {"Zm9v=", 0, "foo"},
        // anything outside the alphabet stops
        {"Zm9v*mFy", 0, "foo"},
        {"Zm9vY*Fy", 0, "foo"},
        {"Zm9vYm*y", 0, "foob"},
        {"Zm9vYmF*", 0, "fooba"},
        {"Zm9v\nYmFy", 0, "foo"},
        {"Zm9v\xffmFy", 0, "foo"},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.src);
        // In a trailing partial group two characters still yield one byte and three yield two, so
        // "Zm9vYm" gives "foob", though the result is 0.
        EXPECT_EQ(d.result, c.result) << c.src;
        EXPECT_EQ(d.bytes, c.bytes) << c.src;
    }
}

TEST(StrBase64, DecodeWritesNoMoreThanTheCapacity)
{
    unsigned char out[8];
    std::memset(out, '#', sizeof out);
    unsigned cb = 4;
    // With capacity 4, writing stops after "foob", but the rest is still checked, so the result is
    // 1 and the bytes past the capacity keep their '#'.
    EXPECT_EQ(SLIBBase64Decode("Zm9vYmFy", 8, out, &cb), 1);  // every group was decoded
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), "foob####");

    cb = 0;  // capacity 0: the input is only checked
    // A null output buffer is accepted only with capacity 0, which only validates the input.
    EXPECT_EQ(SLIBBase64Decode("Zm9vYmFy", 8, nullptr, &cb), 1);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(SLIBBase64Decode("Zm9v*mFy", 8, nullptr, &cb), 0);

    cb = 8;
    SLIBErrorSet(0);
    // Capacity 8 with a null output is a parameter error, and cb is reset to 0.
    EXPECT_EQ(SLIBBase64Decode("Zm9v", 4, nullptr, &cb), 0);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
    cb = 8;
    EXPECT_EQ(SLIBBase64Decode(nullptr, 4, out, &cb), 0);
    EXPECT_EQ(cb, 0u);
    SLIBErrorSet(0);
    // A null cb is a parameter error too.
    EXPECT_EQ(SLIBBase64Decode("Zm9v", 4, out, nullptr), 0);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}

TEST(StrBase64, EncodeThenDecodeGivesTheBytesBack)
{
    // Every length up to 60 with pseudo-random non-zero bytes.
    unsigned seed = 12345;
    for (unsigned len = 0; len <= 60; ++len) {
        std::string data;
        for (unsigned i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Bytes run from 1 to 255 and are never zero, so the encoder's stop at a zero-led
            // group cannot shorten the round trip.
            data += static_cast<char>(1 + (seed >> 16) % 255);
        }
        const std::string encoded = encode(data, len);
        // Four characters per started group: for len 4, (4 + 2) / 3 * 4 = 8.
        EXPECT_EQ(encoded.size(), (len + 2) / 3 * 4);
        Decoded d = decode(encoded);
        EXPECT_EQ(d.result, 1) << encoded;
        EXPECT_EQ(d.bytes, data) << encoded;
    }
}
