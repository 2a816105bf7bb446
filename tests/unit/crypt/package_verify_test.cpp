// Signed update packages: the manifest's lines, the signature by a trusted key, and the
// check of an unpacked package directory under each policy.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/package.h>

#include "package/manifest.h"
#include "package/package_keys.h"
#include "package/package_verify.h"
#include "test_support.h"

using namespace zolt::package;
using namespace zolt::test;

namespace {

// Builds a key with every byte set to fill, so keyOf(7) and keyOf(8) give two distinct keys: the
// vendor's and one the device does not trust.
Key keyOf(uint8_t fill)
{
    Key k;
    k.fill(fill);
    return k;
}

// Hex text of the bytes plus a line end, the form in which both public keys and signatures are
// written.
std::string hexLine(const uint8_t *bytes, size_t size) { return toHex(bytes, size) + "\n"; }

// A package directory signed by the vendor key, and the key directory of a device that
// trusts it.
struct SignedPackage {
    // Each SignedPackage gets its own fresh pair of directories, so cases run in a loop never see
    // each other's spoiled files.
    std::string dir = makeTempDir();
    std::string keyDir = makeTempDir();
    Key vendor = keyOf(7);

    SignedPackage()
    {
        // The payload files are written before sign() runs, because sign() reads and hashes them.
        // zImage is 70000 bytes, so the cases below can cut or change it well inside its length.
        writeFile(dir + "/VERSION", "buildnumber=\"900\"\n");
        writeFile(dir + "/zImage", std::string(70000, 'z'));
        writeFile(dir + "/RedBoot Config", "cfg");
        const Key pub = publicKeyOf(vendor);
        // The device directory gets only the public half; the secret vendor key stays in the
        // fixture, where it does the signing.
        writeFile(keyDir + "/vendor.pub", hexLine(pub.data(), pub.size()));
        // A file in the key directory that holds no key; the good case expects it to be passed
        // over rather than to cause a refusal.
        writeFile(keyDir + "/README", "not a key");
        sign(vendor);
    }

    void sign(const Key &secret)
    {
        // The names come in a fixed order, and each entry carries the file's byte count and
        // SHA-256, which the check later compares with the files on disk.
        Manifest m;
        for (const char *name : {"RedBoot Config", "VERSION", "zImage"}) {
            ManifestEntry e{name};
            Sha256 h;
            const std::string bytes = readFile(dir + "/" + name);
            h.update(bytes.data(), bytes.size());
            e.size = bytes.size();
            e.digest = h.finish();
            m.add(e);
        }
        const std::string text = m.format();
        // The manifest and its signature sit in the package directory but are not manifest
        // entries; the good case shows the check accepts them there.
        writeFile(dir + "/" ZOLT_PACKAGE_MANIFEST, text);
        // Qualified because the member sign() hides the library function of the same name; the
        // signature covers the exact manifest text just written.
        const Signature s = zolt::package::sign(secret, text);
        writeFile(dir + "/" ZOLT_PACKAGE_SIGNATURE, hexLine(s.data(), s.size()));
    }

    // Defaults to the IfPresent policy with hashing on, the setting under which every refusal case
    // below is judged.
    PackageCheck check(Policy policy = Policy::IfPresent, bool hashes = true) const
    {
        return checkPackage(dir, keyDir, policy, hashes);
    }
};

}  // namespace

TEST(PackageManifest, LinesAndTheirFaults)
{
    const std::string hash(64, 'a');
    Manifest m;
    std::string why;
    // Accepts a comment, a size line, a hash line with two blanks, one in the "hash *name" form,
    // and a last line with no line end; the size line for x follows its hash line, so the two
    // kinds of line may come in either order.
    ASSERT_TRUE(m.parse("# comment\n#size 3 RedBoot Config\n" + hash + "  RedBoot Config\n" + hash + " *x\n#size 0 x", why))
        << why;
    // Two entries, one per distinct name rather than one per line.
    ASSERT_EQ(m.entries().size(), 2u);
    EXPECT_EQ(m.find("RedBoot Config")->size, 3u);
    // 64 hex digits 'a' decode to bytes of 0xaa, so the first digest byte shows that the hex was
    // read.
    EXPECT_EQ(m.find("x")->digest[0], 0xaa);
    Manifest again;
    // Parsing the formatted text and formatting it again gives the same text.
    ASSERT_TRUE(again.parse(m.format(), why));
    EXPECT_EQ(again.format(), m.format());

    struct Case {
        std::string text, why;
    } cases[] = {
        {"#size 3 a\n", "the manifest lacks the size or the hash of a"},
        {hash + "  a\n", "the manifest lacks the size or the hash of a"},
        {"#size 3 a\n#size 3 a\n" + hash + "  a\n", "line 2 of the manifest lists a size twice"},
        {"#size 3 a\n" + hash + "  a\n" + hash + "  a\n", "line 3 of the manifest lists a file twice"},
        {"#size 3 ../a\n", "line 1 of the manifest is not a size line (#size BYTES NAME)"},
        {"#size -3 a\n", "line 1 of the manifest is not a size line (#size BYTES NAME)"},
        {"#size 3 a\n" + hash + "  sub/a\n", "line 2 of the manifest is not a hash line (SHA256  NAME)"},
        {"#size 3 a\n" + std::string(63, 'a') + "g  a\n", "line 2 of the manifest is not a hash line (SHA256  NAME)"},
        {"#size 3 a\n" + hash + " a\n", "line 2 of the manifest is not a hash line (SHA256  NAME)"},
        {"\n", "line 1 of the manifest is not a hash line (SHA256  NAME)"},
    };
    // The same Manifest is reused; each failed parse must set why to the exact message, with lines
    // counted from 1.
    for (const Case &c : cases) {
        EXPECT_FALSE(m.parse(c.text, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
}

TEST(PackageVerify, SignedPackageAndEveryWayItIsRefused)
{
    struct Case {
        const char *name;
        // Changes a freshly signed package so that the check should refuse it, or leaves it valid.
        void (*spoil)(SignedPackage &);
        std::string why;  // empty: verified
    } cases[] = {
        {"good", [](SignedPackage &) {}, ""},
        {"flipped bit",
         [](SignedPackage &p) {
             std::string img = readFile(p.dir + "/zImage");
             // Byte 40000 lies inside the 70000-byte image, so the size still matches and only the
             // SHA-256 comparison can catch the change.
             img[40000] ^= 0x10;
             writeFile(p.dir + "/zImage", img);
         },
         "zImage does not match its SHA-256 in the manifest"},
        {"truncated", [](SignedPackage &p) { ASSERT_EQ(truncate((p.dir + "/zImage").c_str(), 65536), 0); },
         "zImage has 65536 bytes, the manifest lists 70000"},
        {"extra file", [](SignedPackage &p) { writeFile(p.dir + "/rd.bin", "more"); },
         "rd.bin is not listed in the manifest"},
        {"missing file", [](SignedPackage &p) { ASSERT_EQ(unlink((p.dir + "/VERSION").c_str()), 0); },
         "VERSION is listed in the manifest but missing"},
        {"edited manifest",
         [](SignedPackage &p) {
             const std::string path = p.dir + "/" ZOLT_PACKAGE_MANIFEST;
             std::string text = readFile(path);
             // "#size 3 RedBoot Config" is 22 characters long, so only the size digit changes,
             // from 3 to 4; the refusal then comes from the signature no longer matching, not from
             // the size comparison.
             text.replace(text.find("#size 3 RedBoot Config"), 22, "#size 4 RedBoot Config");
             writeFile(path, text);
         },
         "the manifest is not signed by a key this device trusts"},
        {"unknown key", [](SignedPackage &p) { p.sign(keyOf(8)); },
         "the manifest is not signed by a key this device trusts"},
        {"no trusted key", [](SignedPackage &p) { ASSERT_EQ(unlink((p.keyDir + "/vendor.pub").c_str()), 0); },
         "this device has no trusted package key in "},
        {"no signature", [](SignedPackage &p) { ASSERT_EQ(unlink((p.dir + "/" ZOLT_PACKAGE_SIGNATURE).c_str()), 0); },
         "the manifest's signature manifest.sha256.sig cannot be read: No such file or directory"},
        {"link in the package", [](SignedPackage &p) { ASSERT_EQ(symlink("/etc/passwd", (p.dir + "/rd.bin").c_str()), 0); },
         "rd.bin is a symbolic link"},
        {"listed file replaced by a link",
         [](SignedPackage &p) {
             // VERSION is moved out of the package and linked back, so its content still matches
             // the manifest and only its being a link can cause the refusal.
             ASSERT_EQ(rename((p.dir + "/VERSION").c_str(), (p.keyDir + "/VERSION").c_str()), 0);
             ASSERT_EQ(symlink((p.keyDir + "/VERSION").c_str(), (p.dir + "/VERSION").c_str()), 0);
         },
         "VERSION is a symbolic link"},
        {"subdirectory", [](SignedPackage &p) { ASSERT_EQ(mkdir((p.dir + "/lib").c_str(), 0755), 0); },
         "lib is not a regular file"},
        // The updater's own backup of an interrupted run stays beside the package.
        {"updater's backup",
         [](SignedPackage &p) {
             // A directory and a file with these names beside the listed ones; the case expects
             // Verified, so the check passes over them.
             ASSERT_EQ(mkdir((p.dir + "/b@ckup").c_str(), 0755), 0);
             writeFile(p.dir + "/b@ckup.run", "record");
         },
         ""},
    };
    for (const Case &c : cases) {
        // A fresh package per case, so one case's spoiling never reaches the next.
        SignedPackage p;
        c.spoil(p);
        const PackageCheck check = p.check();
        EXPECT_EQ(check.verdict, c.why.empty() ? Verdict::Verified : Verdict::Refused) << c.name;
        // Only a prefix of why, as long as the expected text, is compared: the no-trusted-key
        // message goes on with the key directory's path, and for the good case the empty prefix
        // always matches, which leaves the verdict check above to tell them apart.
        EXPECT_EQ(check.why.substr(0, c.why.size()), c.why) << c.name << ": " << check.why;
        if (c.why.empty()) {
            // A verified check also hands back the parsed manifest with its three entries.
            EXPECT_EQ(check.manifest.entries().size(), 3u) << c.name;
        }
    }
}

TEST(PackageVerify, PoliciesAndTheCheckWithoutHashes)
{
    SignedPackage p;
    std::string img = readFile(p.dir + "/zImage");
    // Flipping one bit of byte 0 keeps zImage at 70000 bytes, so only hashing can notice the
    // change.
    img[0] ^= 1;
    writeFile(p.dir + "/zImage", img);
    // Without hashes (the update run hashes its images as they stream) the sizes pass.
    EXPECT_EQ(p.check(Policy::IfPresent, false).verdict, Verdict::Verified);
    // Hashing is on by default here, so the changed byte makes Required refuse the package.
    EXPECT_EQ(p.check(Policy::Required).verdict, Verdict::Refused);
    // "off" ignores the manifest, however bad.
    EXPECT_EQ(p.check(Policy::Off).verdict, Verdict::Unsigned);

    // With both manifest and signature gone the package is simply unsigned, which IfPresent
    // accepts and Required refuses with a message of its own.
    ASSERT_EQ(unlink((p.dir + "/" ZOLT_PACKAGE_MANIFEST).c_str()), 0);
    ASSERT_EQ(unlink((p.dir + "/" ZOLT_PACKAGE_SIGNATURE).c_str()), 0);
    EXPECT_EQ(p.check(Policy::IfPresent).verdict, Verdict::Unsigned);
    const PackageCheck required = p.check(Policy::Required);
    EXPECT_EQ(required.verdict, Verdict::Refused);
    EXPECT_EQ(required.why, "the package has no manifest, and this device takes only signed packages");
}

TEST(PackageVerify, DevicePolicyAndTheLibraryEntry)
{
    struct Case {
        const char *setting;  // null: no key
        Policy policy;
    } cases[] = {{nullptr, Policy::IfPresent}, {"off", Policy::Off}, {"if-present", Policy::IfPresent},
                 {"required", Policy::Required}, {"Required ", Policy::Required}, {"", Policy::Required}};
    // Saved so that the device's defaults can be written back after the policy cases overwrite the
    // file.
    const std::string defaults = readFile(SLIB_ZOLTINFO_DEFAULTS_CONF);  // the other cases' settings
    for (const Case &c : cases) {
        // Each case rewrites the defaults file with one policy line, or empties it when setting is
        // null; case and trailing blanks are ignored, an empty value means Required, and no key
        // means IfPresent.
        writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, c.setting ? std::string(ZOLT_PACKAGE_POLICY_KEY "=\"") + c.setting + "\"\n" : "");
        EXPECT_EQ(devicePolicy(), c.policy) << (c.setting ? c.setting : "(none)");
    }

    // The device's own key directory.
    writeFile(SLIB_ZOLTINFO_DEFAULTS_CONF, defaults);
    SignedPackage p;
    // The key directory may already exist, so EEXIST is accepted.
    ASSERT_TRUE(mkdir(ZOLT_PACKAGE_KEY_DIR, 0755) == 0 || errno == EEXIST);
    writeFile(ZOLT_PACKAGE_KEY_DIR "/vendor.pub", readFile(p.keyDir + "/vendor.pub"));
    // 40 bytes hold the 35-character refusal message and its NUL.
    char why[40];
    EXPECT_EQ(ZOLTPackageVerify(p.dir.c_str(), 1, why, sizeof why), ZOLT_PACKAGE_VERIFIED);
    writeFile(p.dir + "/extra", "");
    // The empty file extra is not in the manifest, so the C entry point returns -1, sets
    // SLIB_E_FORMAT and copies the reason into why.
    EXPECT_EQ(ZOLTPackageVerify(p.dir.c_str(), 1, why, sizeof why), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_FORMAT);
    EXPECT_STREQ(why, "extra is not listed in the manifest");
    // With a 10-byte buffer the message is cut to its first 9 characters, "extra is ", followed by
    // a NUL.
    EXPECT_EQ(ZOLTPackageVerify(p.dir.c_str(), 1, why, 10), -1);
    EXPECT_STREQ(why, "extra is ");  // cut to the buffer
    // A null package path is a parameter error, not a refusal.
    EXPECT_EQ(ZOLTPackageVerify(nullptr, 1, why, sizeof why), -1);
    EXPECT_EQ(SLIBErrorGet(), SLIB_E_PARAM);
}
