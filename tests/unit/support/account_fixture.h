// The account files of a small appliance: system accounts, admin, guest, local users,
// groups with members, shares with access lists, and the SMB configuration around them.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include <zolt/error.h>
#include <zolt/share.h>

#include "test_support.h"

namespace zolt::test {

// Seven accounts: two below uid 1024, then users from 1024 to 1030 with 1028 and 1029 unused. One
// name starts with an uppercase letter, and two descriptions contain ';'.
inline const std::string kPasswd =
    "root:x:0:0:root:/root:/bin/sh\n"
    "smmsp:x:25:25:mail submission:/var/spool/mqueue:/bin/false\n"
    "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/sh\n"
    "alice:x:1026:100:Alice;, the first:/var/services/homes/alice:/bin/sh\n"
    "Bob:x:1027:100::/var/services/homes/Bob:/bin/csh\n"
    "carol:x:1030:100:Carol;; C.:/var/services/homes/carol:/bin/csh\n";

// One line per kPasswd account, with the same names in the same order.
inline const std::string kShadow =
    "root:$1$ab$0123456789abcdefghijkl:19000:0:99999:7:::\n"
    "smmsp:*:19000:0:99999:7:::\n"
    "admin:$1$cd$0123456789abcdefghijkl:19000:0:99999:7:::\n"
    "guest::19000:100000:99999:7:::\n"
    "alice:$1$ef$0123456789abcdefghijkl:19001:0:99999:7::20000:\n"
    "Bob:$1$gh$0123456789abcdefghijkl:19002:100000:99999:7:::\n"
    "carol:$1$ij$0123456789abcdefghijkl:19003:0:99999:7:::\n";

// The first line records 1030, the highest uid in kPasswd; only two accounts have misc lines.
inline const std::string kUserConf =
    "#$_@UID__INDEX@_$1030$\n"
    "# record user misc, format \"user_name:user_privilege:user_mail\"\n"
    "alice:0:alice@example.com\n"
    "Bob:1:\n";

// Entries for the five accounts at uid 1024 and above, each with the uid that kPasswd gives it.
inline const std::string kSmbPasswd =
    "admin:1024:AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000000:\n"
    "guest:1025:AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000001:\n"
    "alice:1026:E0C510199CC66ABD5ACDCD7C247FA83A:C2AE1FE6E648846352453E816F2AEB93:[U          ]:LCT-5F000002:\n"
    "Bob:1027:5645F13F500882B250798AE63338AFE9:C2AE1FE6E648846352453E816F2AEB93:[U          ]:LCT-5F000003:\n"
    "carol:1030:AAD3B435B51404EEAAD3B435B51404EE:31D6CFE0D16AE931B73C59D7E0C089C0:[U          ]:LCT-5F000004:\n";

// The first line records 65537, the highest gid listed; the member lists name accounts from
// kPasswd.
inline const std::string kGroup =
    "#$_@GID__INDEX@_$65537$\n"
    "root:x:0:\n"
    "smmsp:x:25:smmsp\n"
    "users:x:100:\n"
    "staff:x:65536:alice,Bob\n"
    "staffers:x:65537:carol\n";

// Descriptions exist only for the two groups at gid 65536 and above.
inline const std::string kGroupDesc =
    "staff:the staff\n"
    "staffers:people who staff\n";

// A [global] section and two shares; every user list begins and ends with a "nobody" entry.
inline const std::string kSmbConf =
    "[global]\n"
    "\tworkgroup=WORKGROUP\n"
    "\tsecurity=user\n"
    "[public]\n"
    "\tinvalid users=nobody,nobody\n"
    "\tvalid users=nobody,nobody\n"
    "\tcomment=\"public files\"\n"
    "\tpath=/volume1/public\n"
    "\tguest ok=yes\n"
    "\tbrowseable=yes\n"
    "\tftp disable list=no\n"
    "\tftp disable modify=no\n"
    "\tftp disable download=no\n"
    "\tread list=nobody,nobody\n"
    "\twrite list=nobody,nobody\n"
    "\twriteable=yes\n"
    "[staffdocs]\n"
    "\tinvalid users=nobody,carol,nobody\n"
    "\tvalid users=nobody,VALID_USERS,nobody\n"
    "\tcomment=\"documents of @staff\"\n"
    "\tpath=/volume1/staffdocs\n"
    "\tguest ok=no\n"
    "\tbrowseable=no\n"
    "\tftp disable list=no\n"
    "\tftp disable modify=yes\n"
    "\tftp disable download=no\n"
    "\tread list=nobody,@staffers,nobody\n"
    "\twrite list=nobody,@staff,alice,nobody\n"
    "\twriteable=no\n";

// Writes the account files of the fixture (and the directories they live in).
inline void installAccounts()
{
    // mkdir results are not checked, so existing directories are fine. The private directory and
    // the two password files get owner-only modes.
    mkdir("/usr/zolt/etc", 0755);
    mkdir("/usr/zolt/etc/private", 0700);
    writeFile("/etc/passwd", kPasswd);
    writeFile("/etc/shadow", kShadow, 0600);
    writeFile("/etc/zoltuser.conf", kUserConf);
    writeFile("/usr/zolt/etc/private/smbpasswd", kSmbPasswd, 0600);
    writeFile("/etc/group", kGroup);
    writeFile("/etc/group_desc", kGroupDesc);
    writeFile("/usr/zolt/etc/smb.conf", kSmbConf);
}

// Rewrites a source file with a modification time of its own: the caches compare times in
// whole seconds, and a test rewrites files faster than that.
inline void rewrite(const std::string &path, const std::string &text)
{
    // Starts 100 seconds ahead and rises by one per call, so each rewrite gets a distinct time
    // later than every earlier one; the static is shared by all callers.
    static time_t next = time(nullptr) + 100;
    writeFile(path, text);
    const struct timeval times[2] = {{next, 0}, {next, 0}};
    ++next;
    // Sets the access and modification times alike; the result is not checked.
    utimes(path.c_str(), times);
}

// Stores share (new, or replacing oldName) and writes the configuration; the code left.
inline int storeShare(const char *name, const char *path, const char *oldName = nullptr)
{
    // Zero-initialized, so every field not set here stays zero.
    ZOLTSHARE share{};
    share.szName = const_cast<char *>(name);
    share.szPath = const_cast<char *>(path);
    share.iFType = ZOLT_SHARE_GUEST_READ;
    share.iBrowseable = 1;
    ZOLTSHAREDB *db = ZOLTShareDBOpen();
    // An open failure returns its code directly, with nothing to close.
    if (!db) return SLIBErrorGet();
    SLIBErrorSet(0);
    // The code is cleared before the store and again when both the store and the dump succeed, so
    // 0 means success and otherwise the failing call's code remains.
    if (ZOLTShareDBSet(db, oldName, &share) == 0 && ZOLTShareDBDump(db) == 0) SLIBErrorSet(0);
    // Read before Close, so nothing Close sets can change the result.
    const int code = SLIBErrorGet();
    ZOLTShareDBClose(db);
    return code;
}

}  // namespace zolt::test
