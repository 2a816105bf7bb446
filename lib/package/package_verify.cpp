/*
 * Decides whether an unpacked update package matches its signed manifest under a given policy.
 * checkPackage gives Unsigned when the policy is Off, or when no manifest exists and the policy is
 * not Required. Otherwise it runs three checks in order, each stopping at its first problem. The
 * first verifies the manifest's signature against the trusted keys and then parses it. The second
 * finds nothing unlisted in the directory, and the third finds each listed file with its size and,
 * optionally, its hash. Every failure goes through refuse, which leaves a Refused verdict, a
 * one-line reason and an empty manifest.
 */
#include "package/package_verify.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include <zolt/key_value.h>
#include <zolt/package.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"
#include "package/package_keys.h"

namespace zolt::package {

namespace {

constexpr size_t kMaxManifest = 1024 * 1024;
constexpr size_t kMaxSignatureFile = 1024;
// What the updater itself keeps in the package directory while a run is unresolved.
constexpr const char *kUpdaterOwn[] = {"b@ckup", "b@ckup.run"};

bool refuse(PackageCheck &check, std::string why)
{
    check.verdict = Verdict::Refused;
    check.why = std::move(why);
    // Cleared so that a refused check never hands out a manifest that was not fully verified.
    check.manifest = Manifest();
    return ZOLT_FAIL(false, SLIB_E_FORMAT, "update package refused: %s", check.why.c_str());
}

bool updaterOwn(const std::string &name)
{
    for (const char *own : kUpdaterOwn) {
        if (name == own) return true;
    }
    return false;
}

// The manifest and its signature, the signature checked against the trusted keys.
bool signedManifest(PackageCheck &check, const std::string &dir, const std::string &keyDir)
{
    std::string text;
    if (!readSmallFile(dir + "/" + ZOLT_PACKAGE_MANIFEST, kMaxManifest, text))
        return refuse(check, std::string("the manifest cannot be read: ") + strerror(errno));
    std::string sigText;
    Signature signature;
    if (!readSmallFile(dir + "/" + ZOLT_PACKAGE_SIGNATURE, kMaxSignatureFile, sigText))
        return refuse(check, std::string("the manifest's signature ") + ZOLT_PACKAGE_SIGNATURE +
                                 " cannot be read: " + strerror(errno));
    if (!parseHexLine(sigText, signature.data(), signature.size()))
        return refuse(check, std::string("the manifest's signature ") + ZOLT_PACKAGE_SIGNATURE + " is malformed");
    const std::vector<Key> keys = trustedKeys(keyDir);
    if (keys.empty()) return refuse(check, "this device has no trusted package key in " + keyDir);
    // The raw text is verified before it is parsed, so the parser only ever sees signed bytes.
    if (!signedByOneOf(keys, text, signature))
        return refuse(check, "the manifest is not signed by a key this device trusts");
    std::string why;
    if (!check.manifest.parse(text, why)) return refuse(check, why);
    return true;
}

// Every entry of the directory is a listed regular file (or the manifest, its signature
// or the updater's own backup).
bool onlyListedFiles(PackageCheck &check, const std::string &dir)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d) return refuse(check, "the package directory cannot be read: " + std::string(strerror(errno)));
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == ZOLT_PACKAGE_MANIFEST || name == ZOLT_PACKAGE_SIGNATURE ||
            updaterOwn(name))
            continue;
        struct stat st;
        // Examined relative to the open directory without following links, so a link is reported
        // as a link rather than as its target.
        if (fstatat(dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(check, name + " cannot be examined: " + strerror(errno));
        if (S_ISLNK(st.st_mode)) return refuse(check, name + " is a symbolic link");
        if (!S_ISREG(st.st_mode)) return refuse(check, name + " is not a regular file");
        if (!check.manifest.find(name)) return refuse(check, name + " is not listed in the manifest");
    }
    return true;
}

// Each listed file is there with its size and, with hashes, its SHA-256.
bool listedFilesMatch(PackageCheck &check, const std::string &dir, bool hashes)
{
    for (const ManifestEntry &entry : check.manifest.entries()) {
        const std::string path = dir + "/" + entry.name;
        // O_NOFOLLOW makes a link fail to open, which ends in the "not a readable regular file"
        // refusal below.
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd && errno == ENOENT) return refuse(check, entry.name + " is listed in the manifest but missing");
        struct stat st;
        if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return refuse(check, entry.name + " is not a readable regular file");
        // The cheap size check runs before any hashing, and it is the only content check when
        // hashes is false.
        if (static_cast<uint64_t>(st.st_size) != entry.size)
            return refuse(check, entry.name + " has " + std::to_string(st.st_size) + " bytes, the manifest lists " +
                                     std::to_string(entry.size));
        if (!hashes) continue;
        Digest digest;
        uint64_t length = 0;
        if (!hashStream(fd.get(), digest, length))
            return refuse(check, entry.name + " cannot be read: " + strerror(errno));
        // The read length is compared too, because the file may change between fstat and the read.
        if (length != entry.size || digest != entry.digest)
            return refuse(check, entry.name + " does not match its SHA-256 in the manifest");
    }
    return true;
}

}  // namespace

Policy devicePolicy()
{
    char value[32] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, ZOLT_PACKAGE_POLICY_KEY, value, sizeof value, 0) <= 0)
        return Policy::IfPresent;
    if (strcmp(value, "off") == 0) return Policy::Off;
    if (strcmp(value, "if-present") == 0) return Policy::IfPresent;
    if (strcmp(value, "required") != 0)
        zolt::logf(LOG_ERR, "%s=\"%s\" is no package policy: packages must be signed", ZOLT_PACKAGE_POLICY_KEY, value);
    return Policy::Required;
}

PackageCheck checkPackage(const std::string &dir, const std::string &keyDir, Policy policy, bool hashes)
{
    PackageCheck check;
    if (policy == Policy::Off) return check;
    struct stat st;
    // Only a manifest that is surely absent means an unsigned package; any other lstat failure
    // goes on to the checks, whose read then refuses.
    if (lstat((dir + "/" + ZOLT_PACKAGE_MANIFEST).c_str(), &st) != 0 && errno == ENOENT) {
        if (policy == Policy::Required) refuse(check, "the package has no manifest, and this device takes only signed packages");
        return check;
    }
    // The checks short-circuit, so the listing and contents are only examined under a verified,
    // parsed manifest.
    if (signedManifest(check, dir, keyDir) && onlyListedFiles(check, dir) && listedFilesMatch(check, dir, hashes))
        check.verdict = Verdict::Verified;
    return check;
}

}  // namespace zolt::package

extern "C" int ZOLTPackageVerify(const char *szDir, int fHashes, char *szWhy, int cbWhy)
{
    if (!szDir || !szWhy || cbWhy <= 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] {
        using namespace zolt::package;
        const PackageCheck check = checkPackage(szDir, ZOLT_PACKAGE_KEY_DIR, devicePolicy(), fHashes != 0);
        // Copies the reason, which is empty unless refused, cut to cbWhy - 1 characters.
        snprintf(szWhy, static_cast<size_t>(cbWhy), "%s", check.why.c_str());
        // -1 for a refusal, otherwise the verified or unsigned constant.
        if (check.verdict == Verdict::Refused) return -1;
        return check.verdict == Verdict::Verified ? ZOLT_PACKAGE_VERIFIED : ZOLT_PACKAGE_UNSIGNED;
    });
}
