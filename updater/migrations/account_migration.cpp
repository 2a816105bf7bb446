// Account migrations: the FTP and mail service accounts that older builds lack, home
// directories under "/var/services/homes", and the per-user settings file.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <zolt/error.h>
#include <zolt/group.h>
#include <zolt/key_value.h>
#include <zolt/line_file.h>
#include <zolt/user.h>
#include <zolt/user_admin.h>

#include "common/log.h"
#include "common/unique_fd.h"
#include "config_migration.h"

namespace {

constexpr const char *kModule = "updater";
constexpr int kLocalIdStart = 1024;  // ids above this belong to accounts made by users
constexpr int kMaxGroupCopies = 63;
constexpr int kMaxUserCopies = 128;

bool groupExists(const char *name) { return getgrnam(name) != nullptr; }
bool userExists(const char *name) { return getpwnam(name) != nullptr; }

// Inserts line as the first line of path (the file is created when missing).
bool insertFirstLine(const char *path, const char *line) { return SLIBFileAddLine(path, nullptr, line, 0) > 0; }

// A local group named "ftp" gets a copy under a free name "ftp1".."ftp63"; the system's
// group of that name is then left to it.
int copyLocalFtpGroup()
{
    // Only a group with a gid above 1024 counts as local; a system ftp group, or none at all,
    // leaves nothing to copy.
    const struct group *ftp = getgrnam("ftp");
    if (!ftp || static_cast<int>(ftp->gr_gid) <= kLocalIdStart) return 0;
    char freeName[16] = {};  // "ftp1".."ftp63"
    // Takes the first free name: with ftp1 and ftp2 taken, the copy is named ftp3.
    for (int i = 1; i <= kMaxGroupCopies && !freeName[0]; ++i) {
        char candidate[16];
        snprintf(candidate, sizeof candidate, "ftp%d", i);
        if (!groupExists(candidate)) memcpy(freeName, candidate, sizeof candidate);
    }
    // All 63 names are taken.
    if (!freeName[0]) return -1;
    ZOLTGROUP *group = nullptr;
    if (ZOLTGroupGet("ftp", &group) < 0) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to ZOLTGroupGet() group [ftp].", kModule, __LINE__);
        return -1;
    }
    zolt::UniqueMalloc<ZOLTGROUP> owner(group);
    ZOLTGROUP *copy = nullptr;
    // The copy keeps the original's gid and member list; only the name differs. A failed
    // allocation or store is at most logged and still returns 0.
    if (ZOLTGroupAlloc2(&copy, freeName, group->gid, const_cast<const char **>(group->ppMembers)) == 0) {
        zolt::UniqueMalloc<ZOLTGROUP> copyOwner(copy);
        if (ZOLTGroupSet(nullptr, copy) < 0)
            zolt::logf(LOG_ERR, "%s (%d) group [%s] not stored, zolterr=[0x%04X]", kModule, __LINE__, freeName,
                       SLIBErrorGet());
    }
    return 0;
}

// The user database reads the system's own user file and the SMB password file, which
// devices of old builds may not have yet (the user file comes with a later migration):
// missing ones start empty.
bool ensureUserFiles()
{
    struct Needed {
        const char *path;
        mode_t mode;
    };
    // The modes apply only to files created here; the SMB password file is readable by its owner
    // alone.
    constexpr Needed kFiles[] = {{"/etc/zoltuser.conf", 0644}, {"/usr/zolt/etc/private/smbpasswd", 0600}};
    // mkdir failures, such as a directory that already exists, are ignored; a path that is still
    // missing shows up in the open below.
    mkdir("/usr/zolt/etc", 0755);
    mkdir("/usr/zolt/etc/private", 0700);
    for (const Needed &file : kFiles) {
        // O_CREAT without O_TRUNC keeps an existing file's contents; the descriptor only proves
        // that the file exists and is closed at once.
        zolt::UniqueFd fd(open(file.path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, file.mode));
        if (!fd) {
            zolt::logf(LOG_ERR, "%s (%d) cannot create %s: %m", kModule, __LINE__, file.path);
            return false;
        }
    }
    return true;
}

constexpr const char *kAddFailed = "%s (%d) Failed to SLIBFileAddLine in to /etc/shadow.";

bool addAccountLines(const char *passwdLine, const char *shadowLine)
{
    // /etc/passwd is written first. When the shadow insert fails, the passwd line already added
    // stays.
    if (!insertFirstLine("/etc/passwd", passwdLine) || !insertFirstLine("/etc/shadow", shadowLine)) {
        zolt::logf(LOG_ERR, kAddFailed, kModule, __LINE__);
        return false;
    }
    return true;
}

struct ServiceGroup {
    const char *name;
    const char *groupLine;
};

constexpr ServiceGroup kMailGroups[] = {
    {"postfix", "postfix:x:125:postfix"},
    {"maildrop", "maildrop:x:126:"},
    {"dovecot", "dovecot:x:143:dovecot"},
};

// Every account of /etc/passwd with the home of local users moved, domain users left out.
bool writeRewrittenPasswd(FILE *out)
{
    // Rewinds the user database, so every entry is read from the start.
    setpwent();
    struct passwd entry;
    struct passwd *result = nullptr;
    char buffer[4096];
    bool ok = true;
    // The loop ends when getpwent_r has no further entry or a putpwent fails.
    while (ok && getpwent_r(&entry, buffer, sizeof buffer, &result) == 0 && result) {
        // Names that are empty or hold a backslash are not written to the new file.
        if (!entry.pw_name || !entry.pw_name[0] || strchr(entry.pw_name, '\\')) continue;
        char home[4096];
        // uid 1024 and every uid above 1025 get "/var/services/homes/<name>"; uid 1025 and all
        // lower ones keep their home.
        if (entry.pw_uid == static_cast<uid_t>(kLocalIdStart) || entry.pw_uid > static_cast<uid_t>(kLocalIdStart + 1)) {
            snprintf(home, sizeof home, "%s/%s", "/var/services/homes", entry.pw_name);
            entry.pw_dir = home;
        }
        ok = putpwent(&entry, out) == 0;
    }
    endpwent();
    return ok;
}

int rewritePasswd(char *tempPath)
{
    // mkstemp fills in the XXXXXX of tempPath in place, so the caller can unlink the actual name
    // afterwards.
    zolt::UniqueFd fd(mkstemp(tempPath));
    if (!fd) {
        zolt::logf(LOG_ERR, "%s:%d mkstemp passwd tmpfile failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    zolt::UniqueFile out(fdopen(fd.get(), "w"));
    if (!out) {
        zolt::logf(LOG_ERR, "%s:%d open passwd tmpfile failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    // Released only after fdopen succeeded. From here the stream owns the descriptor and closes
    // it, so fd must not close it as well.
    fd.release();
    if (!writeRewrittenPasswd(out.get())) {
        zolt::logf(LOG_ERR, "%s:%d putpwent failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    if (fflush(out.get()) != 0) {
        zolt::logf(LOG_ERR, "%s:%d fflush failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    // The data is synced before the rename, so /etc/passwd is never replaced by a file not yet on
    // disk.
    if (fsync(fileno(out.get())) != 0) {
        zolt::logf(LOG_ERR, "%s:%d fsync failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    // mkstemp creates the file with mode 0600; it is set to 0644 before it takes the place of
    // /etc/passwd.
    if (fchmod(fileno(out.get()), 0644) != 0) {
        zolt::logf(LOG_ERR, "%s:%d fchmod failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    // rename replaces /etc/passwd in one step: readers see either the old file or the new one,
    // never a partial one.
    if (fclose(out.release()) != 0 || rename(tempPath, "/etc/passwd") != 0) {
        zolt::logf(LOG_ERR, "%s:%d rename passwd failed. errno:%d, message:%m", kModule, __LINE__, errno);
        return -1;
    }
    return 0;
}

int writeUserLines(FILE *out, int privilege)
{
    ZOLTLOCALUSERINFO *users = nullptr;
    if (ZOLTLocalUserInfoEnum(&users) < 0) {
        zolt::logf(LOG_ERR, "%s:%d ZOLTLocalUserInfoEnum failed. zolterr=[0x%04X]", kModule, __LINE__, SLIBErrorGet());
        return -1;
    }
    int result = 0;
    for (const ZOLTLOCALUSERINFO *u = users; u && result == 0; u = u->pNext) {
        // Users of uid 1025 or below get no line.
        if (u->uid <= kLocalIdStart + 1) continue;
        char mail[1024] = {};
        // A failed read leaves the mail field empty instead of ending the file.
        if (SLIBFileGetKeyValue("/etc/mail", u->szName, mail, sizeof mail, 0) < 0) {
            zolt::logf(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. zolterr=[0x%04X]", kModule, __LINE__,
                       SLIBErrorGet());
            mail[0] = '\0';
        }
        // Each line reads "<name>:<privilege>:<mail>".
        if (fprintf(out, "%s:%d:%s\n", u->szName, privilege, mail) < 0) {
            zolt::logf(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", kModule, __LINE__, errno);
            result = -1;
        }
    }
    // The list is freed once enumeration succeeded, also after a write failure.
    ZOLTLocalUserInfoFree(&users);
    return result;
}

}  // namespace

// A local user that holds a system account's name keeps it, and gets a copy under a free
// name with the same password, description and expiry.
int CopyConflictUser(const char *name)
{
    const struct passwd *existing = getpwnam(name);
    // Only a local account (uid above 1024) is copied; a system account or an unknown name returns
    // 0.
    if (!existing || static_cast<int>(existing->pw_uid) <= kLocalIdStart) return 0;
    char freeName[64] = {};
    // Candidates run from name1 to name127, each cut to 63 characters by snprintf.
    for (int i = 1; i < kMaxUserCopies && !freeName[0]; ++i) {
        char candidate[64];
        snprintf(candidate, sizeof candidate, "%s%d", name, i);
        if (!userExists(candidate)) memcpy(freeName, candidate, sizeof candidate);
    }
    // All 127 names are taken.
    if (!freeName[0]) return -1;
    // The user files must exist before the user database is read or written below.
    if (!ensureUserFiles()) return -1;
    ZOLTUSER *old = nullptr;
    if (ZOLTUserGet(name, &old) < 0) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to ZOLTUserGet() user [%s].", kModule, __LINE__, name);
        return -1;
    }
    zolt::UniqueMalloc<ZOLTUSER> oldOwner(old);
    char lm[33] = {}, nt[33] = {};
    if (ZOLTUserGetSmbPasswd(name, lm, sizeof lm, nt, sizeof nt) < 0) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to ZOLTUserGetSmbPasswd() user [%s].", kModule, __LINE__, name);
        return -1;
    }
    ZOLTUSER *copy = nullptr;
    // The copy takes the old description; its expiry is set before it is stored.
    if (ZOLTUserAlloc(&copy, freeName, nullptr, -1, 100, old->szDesc, "", "", nullptr) != 0) return -1;
    zolt::UniqueMalloc<ZOLTUSER> copyOwner(copy);
    copy->iExpire = old->iExpire;
    // A failed store is only logged; setting the password is still tried.
    if (ZOLTUserSet(nullptr, copy) < 0)
        zolt::logf(LOG_ERR, "%s (%d) user [%s] not created, zolterr=[0x%04X]", kModule, __LINE__, freeName,
                   SLIBErrorGet());
    // The copy gets the old user's stored encrypted password and SMB hashes in one call for a
    // single user.
    const char *encrypted[] = {old->szPasswd};
    const char *lms[] = {lm};
    const char *nts[] = {nt};
    ZOLTUSER *users[] = {copy};
    if (ZOLTUserSetPasswd(users, encrypted, lms, nts, 1) < 0) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to ZOLTUserSetPasswd() user [%s].", kModule, __LINE__, name);
        return -1;
    }
    return 0;
}

int AddFTPUserGroup(void)
{
    // Local accounts holding the names are copied first. System lines are then added only for
    // names that no account holds.
    if (copyLocalFtpGroup() < 0) return -1;
    if (CopyConflictUser("ftp") < 0 || CopyConflictUser("anonymous") < 0) return -1;
    if (!groupExists("ftp") && !insertFirstLine("/etc/group", "ftp:x:21:nobody,ftp,nobody")) {
        zolt::logf(LOG_ERR, kAddFailed, kModule, __LINE__);
        return -1;
    }
    if (!userExists("anonymous") &&
        !addAccountLines("anonymous:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin",
                         "anonymous:*:10933:0:99999:7:::"))
        return -1;
    // A local user that kept the name "ftp" keeps it here too, and no system line is added for it.
    if (userExists("ftp")) return 0;
    return addAccountLines("ftp:x:21:21:Anonymous FTP User:/nonexist:/sbin/nologin", "ftp:*:10933:0:99999:7:::")
               ? 0
               : -1;
}

int RewritePasswdUserHome(void)
{
    char tempPath[128];
    // The template becomes "/etc/passwd.XXXXXX", on the same file system as /etc/passwd, so the
    // rename below can replace it.
    snprintf(tempPath, sizeof tempPath, "%s.XXXXXX", "/etc/passwd");
    const int result = rewritePasswd(tempPath);
    unlink(tempPath);  // nothing is left behind; after the rename the name is gone already
    return result;
}

int CreateZoltUserConf(void)
{
    // "w" truncates the file, so it is rebuilt from the user list on each call.
    zolt::UniqueFile out(fopen("/etc/zoltuser.conf", "w"));
    if (!out) {
        zolt::logf(LOG_ERR, "%s:%d get user uid failed. errno=%d", kModule, __LINE__, errno);
        return -1;
    }
    char download[4] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "download_enabled", download, sizeof download, 0) == -1)
        zolt::logf(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. zolterr=[0x%04X]", kModule, __LINE__, SLIBErrorGet());
    // Only "yes" gives 11. Any other value, a missing key or a failed read (the buffer then stays
    // empty) gives 3.
    const int privilege = strcmp(download, "yes") == 0 ? 11 : 3;
    int result = writeUserLines(out.get(), privilege);
    // The flush surfaces write errors before the stream is closed on return; a failed fchmod is
    // only logged.
    if (fflush(out.get()) != 0) result = -1;
    if (fchmod(fileno(out.get()), 0644) != 0)
        zolt::logf(LOG_ERR, "%s:%d fchmod failed. errno:%d, message:%m", kModule, __LINE__, errno);
    return result;
}

int CreateMailStovernUsers(void)
{
    // The groups are added before the users, whose passwd lines name gids 125 and 143; maildrop
    // gets a group only.
    for (const ServiceGroup &g : kMailGroups) {
        if (!groupExists(g.name) && !insertFirstLine("/etc/group", g.groupLine)) {
            zolt::logf(LOG_ERR, "%s:%d Failed to SLIBFileAddLine in to /etc/group.", kModule, __LINE__);
            return -1;
        }
    }
    struct ServiceUser {
        const char *name;
        const char *passwdLine;
        const char *shadowLine;
    };
    constexpr ServiceUser kUsers[] = {
        {"postfix", "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin", "postfix:*:10933:0:99999:7:::"},
        {"dovecot", "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin", "dovecot:*:10933:0:99999:7:::"},
    };
    for (const ServiceUser &u : kUsers) {
        // Existing users are skipped, so a second run adds nothing.
        if (userExists(u.name)) continue;
        if (!insertFirstLine("/etc/passwd", u.passwdLine)) {
            zolt::logf(LOG_ERR, "%s:%d Failed to SLIBFileAddLine in to /etc/passwd.", kModule, __LINE__);
            return -1;
        }
        // When the shadow insert fails, the passwd line just added stays.
        if (!insertFirstLine("/etc/shadow", u.shadowLine)) {
            zolt::logf(LOG_ERR, "%s:%d Failed to SLIBFileAddLine in to /etc/shadow.", kModule, __LINE__);
            return -1;
        }
    }
    return 0;
}
