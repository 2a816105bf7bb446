// The check of an unpacked update package against its signed manifest, under the
// device's policy (zolt/package.h describes the files and settings).
#pragma once

#include <string>

#include "package/manifest.h"

namespace zolt::package {

enum class Policy { Off, IfPresent, Required };

// The policy of "/etc.defaults/zoltinfo.conf"; a value that is none of the three counts
// as Required (logged).
Policy devicePolicy();

enum class Verdict {
    Verified,  // signature, listing and sizes hold (and the hashes, when checked)
    Unsigned,  // no manifest, or the policy ignores it: the package installs as before
    Refused,
};

struct PackageCheck {
    Verdict verdict = Verdict::Unsigned;
    Manifest manifest;  // the verified manifest
    std::string why;    // one line, when refused
};

// Checks the package in dir with the keys of keyDir under policy; with hashes every
// listed file's SHA-256 too. A refusal is logged (SLIB_E_FORMAT recorded).
PackageCheck checkPackage(const std::string &dir, const std::string &keyDir, Policy policy, bool hashes);

}  // namespace zolt::package
