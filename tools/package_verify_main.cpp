// zolt-package-verify [DIR]: the installed firmware's check of an unpacked update package
// (the current directory by default) before the package's own updater is started: the
// signature of its manifest by a key the device trusts, then every file's size and
// SHA-256, under the device's policy. Exit status 0: the package may be installed (signed
// and verified, or unsigned where the policy lets it install as before); 19: refused, with
// one line on standard error saying why (the result code an update run ends with when it
// refuses a package before touching anything); 255: bad usage.
#include <stdio.h>
#include <string.h>

#include <zolt/package.h>

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: zolt-package-verify [PACKAGE_DIR]\n");
        return 255;
    }
    const char *dir = argc == 2 ? argv[1] : ".";
    char why[512];
    switch (ZOLTPackageVerify(dir, 1, why, sizeof why)) {
    case ZOLT_PACKAGE_VERIFIED:
        printf("zolt-package-verify: %s: signed package verified\n", dir);
        return 0;
    case ZOLT_PACKAGE_UNSIGNED:
        printf("zolt-package-verify: %s: unsigned package, installed as before\n", dir);
        return 0;
    default:
        fprintf(stderr, "zolt-package-verify: %s: package refused: %s\n", dir, why[0] ? why : "cannot be checked");
        return 19;
    }
}
