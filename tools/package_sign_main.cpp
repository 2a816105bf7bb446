// zolt-package-sign: for whoever builds update packages.
//
//   zolt-package-sign keygen NAME     writes the secret key NAME.key (mode 0600, never
//                                     overwritten) and the public key NAME.pub, which goes
//                                     into the devices' trusted key directory
//   zolt-package-sign sign KEY DIR    writes DIR/manifest.sha256 for every file of DIR and
//                                     its signature DIR/manifest.sha256.sig
//
// The package directory must hold only regular files with plain names: a link, a
// subdirectory or a name the manifest cannot hold is refused, as a device would refuse it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <zolt/package.h>

#include "common/unique_fd.h"
#include "common/write_out.h"
#include "package/manifest.h"
#include "package/package_keys.h"

using namespace zolt::package;

namespace {

int failed(const std::string &what)
{
    fprintf(stderr, "zolt-package-sign: %s\n", what.c_str());
    return 1;
}

// Writes text to path: a new file of mode (O_EXCL: never over an existing one), or a
// replaced one through a temporary file beside it.
bool writeFile(const std::string &path, const std::string &text, int mode, bool fresh)
{
    const std::string target = fresh ? path : path + ".new";
    if (!fresh) unlink(target.c_str());
    zolt::UniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd || !zolt::writeAll(fd.get(), text) || fsync(fd.get()) != 0) return false;
    fd.reset();
    return fresh || rename(target.c_str(), path.c_str()) == 0;
}

int keygen(const std::string &name)
{
    Key secret;
    if (!newSecretKey(secret)) return failed(std::string("no random bytes: ") + strerror(errno));
    const Key pub = publicKeyOf(secret);
    if (!writeFile(name + ".key", toHex(secret.data(), secret.size()) + "\n", 0600, true))
        return failed(name + ".key cannot be written: " + strerror(errno));
    if (!writeFile(name + ".pub", toHex(pub.data(), pub.size()) + "\n", 0644, true))
        return failed(name + ".pub cannot be written: " + strerror(errno));
    printf("%s.key (secret) and %s.pub (for %s on the devices)\n", name.c_str(), name.c_str(), ZOLT_PACKAGE_KEY_DIR);
    return 0;
}

int signPackage(const std::string &keyFile, const std::string &dir)
{
    std::string text;
    Key secret;
    if (!readSmallFile(keyFile, 256, text) || !parseHexLine(text, secret.data(), secret.size()))
        return failed(keyFile + " is not a secret key file");

    const std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d) return failed(dir + ": " + strerror(errno));
    std::vector<std::string> names;
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == ZOLT_PACKAGE_MANIFEST || name == ZOLT_PACKAGE_SIGNATURE) continue;
        struct stat st;
        if (fstatat(dirfd(d.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return failed(dir + "/" + name + " is not a regular file (links and directories cannot be signed)");
        if (!plainFileName(name)) return failed("the name \"" + name + "\" cannot stand in a manifest");
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    Manifest manifest;
    for (const std::string &name : names) {
        zolt::UniqueFd fd(open((dir + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        ManifestEntry entry{name};
        if (!fd || !hashStream(fd.get(), entry.digest, entry.size))
            return failed(dir + "/" + name + " cannot be read: " + strerror(errno));
        manifest.add(entry);
    }
    const std::string manifestText = manifest.format();
    const Signature signature = sign(secret, manifestText);
    if (!writeFile(dir + "/" + ZOLT_PACKAGE_MANIFEST, manifestText, 0644, false) ||
        !writeFile(dir + "/" + ZOLT_PACKAGE_SIGNATURE, toHex(signature.data(), signature.size()) + "\n", 0644, false))
        return failed("the manifest cannot be written into " + dir + ": " + strerror(errno));
    printf("%s: %zu files signed\n", dir.c_str(), names.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "keygen") == 0) return keygen(argv[2]);
    if (argc == 4 && strcmp(argv[1], "sign") == 0) return signPackage(argv[2], argv[3]);
    fprintf(stderr, "usage: zolt-package-sign keygen NAME\n       zolt-package-sign sign KEYFILE PACKAGE_DIR\n");
    return 2;
}
