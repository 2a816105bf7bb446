#include "signed_images.h"

#include <string.h>

#include <algorithm>

#include <zolt/package.h>

#include "driver_message.h"
#include "package/package_verify.h"
#include "progress.h"
#include "run_context.h"
#include "update_log.h"

namespace updt {

namespace {

// The status message file quotes its values: a double quote of a file name becomes a
// single one there.
void tellFrontEnd(std::string message)
{
    std::replace(message.begin(), message.end(), '"', '\'');
    if (UPDTStatusMessageSet(message.c_str()) < 0) UPDT_NOTE("cannot write the status message [%s]", message.c_str());
}

}  // namespace

bool packageAccepted(RunContext &ctx)
{
    using namespace zolt::package;
    PackageCheck check = checkPackage(ctx.gszPackageDir, ZOLT_PACKAGE_KEY_DIR, devicePolicy(), false);
    if (check.verdict == Verdict::Refused) {
        UPDT_LOG_IN("main", "the update package is refused: %s", check.why.c_str());
        UPDTLogWrite(("The update package is refused: " + check.why).c_str());
        tellFrontEnd("The update package failed its verification (" + check.why +
                     "); nothing was changed. Please download the update again.");
        return false;
    }
    ctx.fSignedPackage = check.verdict == Verdict::Verified;
    ctx.signedManifest = std::move(check.manifest);
    return true;
}

const zolt::package::ManifestEntry *signedImage(const char *path)
{
    const RunContext &ctx = currentRun();
    if (!ctx.fSignedPackage) return nullptr;
    const size_t cbDir = strlen(ctx.gszPackageDir);
    if (strncmp(path, ctx.gszPackageDir, cbDir) != 0 || path[cbDir] != '/') return nullptr;
    return ctx.signedManifest.find(path + cbDir + 1);
}

bool imageMatches(const zolt::package::ManifestEntry &entry, const zolt::package::Digest &digest)
{
    if (digest == entry.digest) return true;
    currentRun().fImageRefused = true;
    const std::string why = entry.name + " does not match its SHA-256 in the manifest";
    UPDT_LOG_IN("UPDTCopyFile", "%s: the image is not written again", why.c_str());
    UPDTLogWrite(("The update package is refused: " + why).c_str());
    tellFrontEnd("The update package failed its verification (" + why +
                 "); the flash is restored. Please download the update again.");
    return false;
}

}  // namespace updt
