// The account files of an appliance with many users, written by the account benchmarks.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace zolt::bench {

// Any failure to open, write fully or close reports the path and ends the process. The mode is set
// after writing, so a file that already existed gets it too.
inline void writeText(const char *path, const std::string &text, mode_t mode = 0644)
{
    FILE *f = fopen(path, "w");
    if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0) {
        perror(path);
        exit(1);
    }
    chmod(path, mode);
}

inline std::string userName(int i) { return "user" + std::to_string(i); }

// passwd, shadow, zoltuser.conf and smbpasswd with n users "user1".. besides root and admin.
inline void writeUserFiles(int n)
{
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n";
    std::string shadow = "root:*:19000:0:99999:7:::\nadmin:*:19000:0:99999:7:::\n";
    // The conf header carries 1024 + n, the highest uid given below; with n = 3 it is 1027.
    std::string smb, conf = "#$_@UID__INDEX@_$" + std::to_string(1024 + n) + "$\n# record user misc\n";
    for (int i = 1; i <= n; ++i) {
        // Uids start right after admin's 1024: user1 gets 1025, user2 gets 1026.
        const std::string name = userName(i), uid = std::to_string(1024 + i);
        passwd += name + ":x:" + uid + ":100:user " + std::to_string(i) + ":/var/services/homes/" + name + ":/bin/csh\n";
        // Every user gets the same shadow field.
        shadow += name + ":$1$ab$0123456789abcdefghijkl:19000:0:99999:7:::\n";
        smb += name + ":" + uid + ":AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000000:\n";
    }
    // The directories must exist before their files are written below, since writeText ends the
    // process when fopen fails; mkdir on an existing directory just fails quietly.
    mkdir("/usr/zolt/etc", 0755);
    mkdir("/usr/zolt/etc/private", 0700);
    writeText("/etc/passwd", passwd);
    writeText("/etc/shadow", shadow, 0600);
    writeText("/etc/zoltuser.conf", conf);
    writeText("/usr/zolt/etc/private/smbpasswd", smb, 0600);
}

}  // namespace zolt::bench
