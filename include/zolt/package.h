/* Signed update packages. A package directory may carry a manifest, "manifest.sha256",
 * that lists every file of the package with its size and SHA-256 (the line format of
 * sha256sum, sizes in "#size BYTES NAME" comment lines), and beside it
 * "manifest.sha256.sig", the Ed25519 signature of the manifest as 128 hex digits. The
 * device trusts the public keys in ZOLT_PACKAGE_KEY_DIR (files "NAME.pub", 64 hex digits)
 * and follows the policy ZOLT_PACKAGE_POLICY_KEY of "/etc.defaults/zoltinfo.conf". */
#ifndef ZOLT_PACKAGE_H
#define ZOLT_PACKAGE_H

#include <zolt/types.h>

#define ZOLT_PACKAGE_MANIFEST "manifest.sha256"
#define ZOLT_PACKAGE_SIGNATURE "manifest.sha256.sig"
/* Factory directory of the public keys a device trusts. */
#define ZOLT_PACKAGE_KEY_DIR "/etc.defaults/package_keys"
/* "off": manifests are ignored; "if-present" (also when the key is absent): a package
 * with a manifest must verify, one without installs as before; "required": a package
 * without a manifest is refused. Any other value counts as "required". */
#define ZOLT_PACKAGE_POLICY_KEY "package_signature"

/* Outcomes of ZOLTPackageVerify besides -1 (refused). */
#define ZOLT_PACKAGE_UNSIGNED 0 /* no manifest (or the policy is "off"): install as before */
#define ZOLT_PACKAGE_VERIFIED 1 /* signature, listing, sizes (and hashes) verified */

ZOLT_BEGIN_DECLS

/* Checks the unpacked package in szDir under the device's policy and trusted keys: the
 * manifest's signature by a trusted key, then that the directory holds exactly the listed
 * files, each a regular file (no symbolic link, no subdirectory; the updater's own
 * "b@ckup" and "b@ckup.run" aside) of its listed size and, with fHashes, its SHA-256.
 * Returns ZOLT_PACKAGE_VERIFIED or ZOLT_PACKAGE_UNSIGNED; -1 when the package is refused,
 * with one line saying why in szWhy (cut to cbWhy bytes) and SLIB_E_FORMAT recorded
 * (logged), or with SLIB_E_PARAM for a missing argument. */
ZOLT_API ZOLT_NODISCARD int ZOLTPackageVerify(const char *szDir, int fHashes, char *szWhy, int cbWhy);

ZOLT_END_DECLS

#endif
