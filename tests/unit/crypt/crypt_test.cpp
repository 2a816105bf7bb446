// Password hashes: MD5-crypt salts, LM and NT hashes, and the rotor scrambler.
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/crypt.h>
#include <zolt/error.h>
#include <zolt/key_value.h>

#include "crypt/salt_char.h"
#include "test_support.h"


using namespace zolt::test;

namespace {

std::string lmText(const std::string &password)
{
    char out[ZOLT_SMB_HASH_TEXT_SIZE] = {};
    UserSmbLMHashHex(password.c_str(), out);
    return out;
}

std::string ntText(const std::string &password)
{
    char out[ZOLT_SMB_HASH_TEXT_SIZE] = {};
    UserSmbNTHashHex(password.c_str(), out);
    return out;
}

class SmbHashTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(SLIB_ZOLTINFO_CONF, "codepage=\"enu\"\n"); }
};

TEST_F(SmbHashTest, KnownVectors)
{
    EXPECT_EQ(lmText(""), "AAD3B435B51404EEAAD3B435B51404EE");
    EXPECT_EQ(lmText("abcdefgh"), "E0C510199CC66ABD5ACDCD7C247FA83A");
    EXPECT_EQ(lmText("0123456789abc"), "5645F13F500882B250798AE63338AFE9");
    EXPECT_EQ(ntText(""), "31D6CFE0D16AE931B73C59D7E0C089C0");
    EXPECT_EQ(ntText("geheim"), "C2AE1FE6E648846352453E816F2AEB93");
}

TEST_F(SmbHashTest, InputRules)
{
    // LM takes the upper-cased first 14 bytes; NT keeps the case.
    EXPECT_EQ(lmText("abcdefghijklmnopqrst"), lmText("ABCDEFGHIJKLMN"));
    EXPECT_EQ(lmText("abc"), lmText("ABC"));
    EXPECT_NE(ntText("abc"), ntText("ABC"));
    // Non-ASCII letters go through the code page: the same bytes whatever their case.
    EXPECT_EQ(lmText("\xc3\xa9t\xc3\xa9"), lmText("\xc3\x89T\xc3\x89"));
    EXPECT_NE(lmText("\xc3\xa9t\xc3\xa9"), lmText("ete"));
    // NT: at most 127 code units; invalid UTF-8 ends the password at the bad byte, and the
    // password does not reach the log.
    EXPECT_EQ(ntText(std::string(200, 'a')), ntText(std::string(127, 'a')));
    EXPECT_NE(ntText(std::string(127, 'a')), ntText(std::string(126, 'a')));
    LogCapture log;
    EXPECT_EQ(ntText("secret\xffmore"), ntText("secret"));
    EXPECT_EQ(ntText("secret\xc3(more"), ntText("secret"));
    EXPECT_EQ(ntText("\xe2\x82\xac"), ntText("\xe2\x82\xac"));  // a three-byte sequence is kept
    EXPECT_NE(ntText("\xe2\x82\xac"), ntText(""));
    for (const std::string &m : log.messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
    EXPECT_TRUE(log.contains("Bad UTF-8 character after [6]-th character of string"));
}

TEST_F(SmbHashTest, FailuresAreClear)
{
    unsigned char hash[16];
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTEncodingSmbLmHash("a", hash, 15), -1); }), SLIB_E_BUFSIZE);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTEncodingSmbMd4Hash("a", hash, 15), -1); }), SLIB_E_BUFSIZE);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTEncodingSmbMd4Hash(nullptr, hash, 16), -1); }), SLIB_E_PARAM);
    EXPECT_EQ(codeOf([] { UserSmbLMHashHex(nullptr, nullptr); }), SLIB_E_PARAM);
    // An LM hash that cannot be computed (too long, no code page) gives the "no hash" text.
    EXPECT_EQ(lmText(std::string(200, 'a')), ZOLT_SMB_NO_LM_HASH);
    EXPECT_NE(lmText("abc"), ZOLT_SMB_NO_LM_HASH);
    writeFile(SLIB_ZOLTINFO_CONF, "");  // a changed settings file is read again
    EXPECT_EQ(lmText("abc"), ZOLT_SMB_NO_LM_HASH);
}

// The code page is kept between calls but follows every way the settings change: a
// rewrite in place, a replacement by rename, and a replacement while another name still
// links the old file.
TEST_F(SmbHashTest, CodePageFollowsTheSettingsFile)
{
    const std::string cyrillic = "\xd0\xb4\xd0\xb0";  // two Cyrillic letters
    const std::string western = lmText(cyrillic);
    const std::string replacement = std::string(SLIB_ZOLTINFO_CONF) + ".new";
    auto replaceWith = [&](const char *content) {
        writeFile(replacement, content);
        ASSERT_EQ(rename(replacement.c_str(), SLIB_ZOLTINFO_CONF), 0);
    };

    replaceWith("codepage=\"rus\"\n");
    const std::string russian = lmText(cyrillic);
    EXPECT_NE(russian, western);
    writeFile(SLIB_ZOLTINFO_CONF, "codepage=\"enu\"\n");
    EXPECT_EQ(lmText(cyrillic), western);

    const std::string other = std::string(SLIB_ZOLTINFO_CONF) + ".link";
    ASSERT_EQ(link(SLIB_ZOLTINFO_CONF, other.c_str()), 0);
    replaceWith("codepage=\"rus\"\n");
    EXPECT_EQ(lmText(cyrillic), russian);
    unlink(other.c_str());
}

TEST(Md5CryptTest, SaltRule)
{
    // Against an independent implementation (openssl passwd -1).
    EXPECT_STREQ(SzSDKIWrapMD5Encrypt("password", "saltsalt"), "$1$saltsalt$qjXMvbEw8oaL.CzflDtaK/");
    EXPECT_STREQ(SzSDKIWrapMD5Encrypt("secret", "ab"), "$1$ab$dslkcXxVH.x8LwW1W/oAB/");
    // A stored value keeps its salt for the changed password.
    EXPECT_STREQ(SzSDKIWrapMD5Encrypt("secret", "$1$ab$zzzzzzzzzzzzzzzzzzzzzz"), "$1$ab$dslkcXxVH.x8LwW1W/oAB/");
    // Fresh salts: two characters of the alphabet, drawn at random rather than from the clock.
    std::set<std::string> salts;
    for (int i = 0; i < 20; ++i) {
        const std::string value = SzSDKIWrapMD5Encrypt("pw", "");
        ASSERT_EQ(value.size(), 3u + 2 + 1 + 22) << value;
        EXPECT_EQ(value.substr(0, 3), "$1$");
        EXPECT_EQ(value[5], '$');
        salts.insert(value.substr(3, 2));
        EXPECT_EQ(SzSDKIWrapMD5Encrypt("pw", value.c_str()), value);  // verifies as a stored value
    }
    EXPECT_GT(salts.size(), 1u);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(SzSDKIWrapMD5Encrypt(nullptr, ""), nullptr); }), SLIB_E_PARAM);
}

TEST(Md5CryptTest, RecognisesStoredValuesAndMapsSaltCharacters)
{
    EXPECT_EQ(ZOLTUserIsPasswdMD5Encrypt("$1$123456789"), 0);
    EXPECT_EQ(ZOLTUserIsPasswdMD5Encrypt("$1$1234567890"), 1);
    EXPECT_EQ(ZOLTUserIsPasswdMD5Encrypt("x$1$1234567890"), 1);
    EXPECT_EQ(ZOLTUserIsPasswdMD5Encrypt("abcdefghijklmnop"), 0);
    EXPECT_EQ(codeOf([] { EXPECT_EQ(ZOLTUserIsPasswdMD5Encrypt(nullptr), 0); }), SLIB_E_PARAM);
    const std::vector<std::pair<long long, char>> map = {{0, '0'},   {9, '9'},   {10, 'A'},  {35, 'Z'}, {36, 'a'},
                                                          {61, 'z'}, {62, '.'},  {63, '/'},  {64, '0'}, {-62, '.'},
                                                          {-1, '1'}, {126, '.'}, {127, '/'}};
    for (auto [n, c] : map) EXPECT_EQ(zolt::crypt::saltChar(n), c) << n;
}

// The rotor machine written out once more, straight from its description, as a model.
std::string modelScramble(const std::string &key, const std::string &salt, int32_t seed0, const std::string &in)
{
    const std::string hashed = crypt(key.c_str(), salt.c_str());
    int b[13] = {};
    for (int i = 0; i < 12; ++i) b[i] = static_cast<unsigned char>(hashed[i]);
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF)); };
    int32_t seed = seed0;
    for (int i = 0; i < 13; ++i) seed = wrap(static_cast<int64_t>(seed) * b[i] + i);
    std::vector<int> t1(256), t2(256), t3(256, 0);
    for (int i = 0; i < 256; ++i) t1[i] = i;
    for (int i = 0; i < 256; ++i) {
        seed = wrap(5 * static_cast<int64_t>(seed) + b[i % 13]);
        uint32_t r = static_cast<uint32_t>(seed % 65521);
        const int k = 255 - i;
        std::swap(t1[k], t1[(r & 255) % (k + 1)]);
        r >>= 8;
        if (t3[k] == 0 && k > 0) {
            int ic = static_cast<int>((r & 255) % k);
            while (t3[ic] != 0) ic = (ic + 1) % k;
            t3[k] = ic;
            t3[ic] = k;
        }
    }
    for (int i = 0; i < 256; ++i) t2[t1[i]] = i;
    std::string out;
    int x = 0, y = 0;
    for (unsigned char u : in) {
        out += static_cast<char>(t2[(((t3[(t1[(u + x) % 256] + y) % 256] - y) % 256) + 256) % 256] - x);
        if (++x == 256) {
            x = 0;
            y = (y + 1) % 256;
        }
    }
    return out;
}

TEST(StrCryptTest, MatchesTheModelAndIsItsOwnInverse)
{
    writeFile(ZOLT_STRCRYPT_CONF, "key=Zq7.x/Pk2\nsalt=aB\nseed=-123456789\n", 0600);
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::string in(1 + rng() % 700, 'x');
        for (char &c : in) c = static_cast<char>(1 + rng() % 255);
        std::vector<char> out(769, 'j');
        ASSERT_EQ(ZOLTStrCrypt(in.c_str(), out.data(), 769), 0);
        const std::string scrambled(out.data(), in.size());
        EXPECT_EQ(scrambled, modelScramble("Zq7.x/Pk2", "aB", -123456789, in));
        EXPECT_TRUE(std::all_of(out.begin() + in.size(), out.end(), [](char c) { return c == 0; }));
        std::vector<char> back(769);
        ASSERT_EQ(ZOLTStrCryptBytes(scrambled.data(), static_cast<int>(scrambled.size()), back.data(), 769), 0);
        EXPECT_EQ(std::string(back.data(), in.size()), in);
    }
    char out[769];
    EXPECT_EQ(ZOLTStrCrypt(std::string(768, 'a').c_str(), out, 769), 0);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTStrCrypt(std::string(769, 'a').c_str(), out, 769), -1); }), SLIB_E_BUFSIZE);
    EXPECT_EQ(codeOf([&] { EXPECT_EQ(ZOLTStrCrypt(nullptr, out, 769), -1); }), SLIB_E_PARAM);
}

TEST(StrCryptTest, SettingsAreMadeOnceRootOnlyAndChecked)
{
    unlink(ZOLT_STRCRYPT_CONF);
    // Several first uses at once agree on one set of settings.
    std::vector<int> fds;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        children.push_back(startChild([p] {
            char out[64];
            if (ZOLTStrCrypt("the same text", out, sizeof out) != 0) return 1;
            return write(p[1], out, 13) == 13 ? 0 : 2;
        }));
        close(p[1]);
        fds.push_back(p[0]);
    }
    std::set<std::string> outputs;
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(waitChild(children[i]), 0);
        char buf[13];
        EXPECT_EQ(read(fds[i], buf, 13), 13);
        close(fds[i]);
        outputs.insert(std::string(buf, 13));
    }
    EXPECT_EQ(outputs.size(), 1u);
    struct stat st;
    ASSERT_EQ(stat(ZOLT_STRCRYPT_CONF, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    const std::string settings = readFile(ZOLT_STRCRYPT_CONF);
    EXPECT_NE(settings.find("key="), std::string::npos);
    char again[64];
    ASSERT_EQ(ZOLTStrCrypt("the same text", again, sizeof again), 0);
    EXPECT_EQ(std::string(again, 13), *outputs.begin());
    EXPECT_EQ(readFile(ZOLT_STRCRYPT_CONF), settings);  // used, not remade

    // Settings out of form are an error, never silently replaced.
    for (const char *bad : {"key=short\nsalt=aB\nseed=1\n", "key=123456789\nsalt=a:\nseed=1\n",
                            "key=123456789\nsalt=aB\nseed=x\n", "key=123456789\nsalt=aB\n"}) {
        writeFile(ZOLT_STRCRYPT_CONF, bad, 0600);
        EXPECT_EQ(ZOLTStrCrypt("abc", again, sizeof again), -1) << bad;
        EXPECT_EQ(readFile(ZOLT_STRCRYPT_CONF), bad);
    }
}

}  // namespace
