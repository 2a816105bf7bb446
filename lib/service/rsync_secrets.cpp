// The rsync daemon's secrets file: one "name:secret" line per account.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <zolt/error.h>
#include <zolt/line_file.h>
#include <zolt/rsync_account.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/unique_fd.h"
#include "service/rsync_log.h"

namespace zolt {

namespace {

// Secrets lines are read through a buffer of this size.
constexpr size_t kLineSize = 3090;

// A name that stays the name part of its line: not empty, no ":", no line break.
bool isSecretName(const char *name) { return name && *name && !strpbrk(name, ":\r\n"); }

// The lookup key of an account's line: the whole name and ":", however long the name.
std::string keyOf(const char *name) { return std::string(name) + ":"; }

// Creates the secrets file, readable by its owner and group only from the start, with
// its first line.
int createSecrets(const std::string &line)
{
    constexpr const char *kFunction = "NetBackupSetRsyncdSecrets";
    UniqueFd fd(open(ZOLT_RSYNCD_SECRETS, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ZOLT_RSYNCD_SECRETS_MODE));
    if (!fd) {
        const int err = errno;
        RSYNC_LOG(rsync::kSetModule, kFunction, ": ZOLTFOpen(%s, \"w\") failed! error_code[%d]=[%s]",
                  ZOLT_RSYNCD_SECRETS, err, strerror(err));
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    const std::string text = line + "\n";
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) || fsync(fd.get()) != 0 ||
        close(fd.release()) != 0) {
        const int err = errno;
        logf(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%s]", rsync::kSetModule, kFunction, __LINE__,
             ZOLT_RSYNCD_SECRETS, err, strerror(err));
        unlink(ZOLT_RSYNCD_SECRETS);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_WRITE);
    }
    return 0;
}

// Replaces the line of key by line, or appends line when no line begins with key.
int replaceOrAppend(const std::string &key, const std::string &line, const char *newName)
{
    constexpr const char *kFunction = "NetBackupSetRsyncdSecrets";
    const int replaced = SLIBFileSetLine(ZOLT_RSYNCD_SECRETS, key.c_str(), line.c_str(), SLIB_LINE_PREFIX);
    if (replaced < 0) {
        RSYNC_LOG(rsync::kSetModule, kFunction, ":can not set %s's password", newName);
        return -1;
    }
    if (replaced > 0) return 0;
    if (SLIBFileAddLine(ZOLT_RSYNCD_SECRETS, nullptr, line.c_str(), SLIB_LINE_AFTER) < 0) {
        RSYNC_LOG(rsync::kSetModule, kFunction, ":can not add %s's password", newName);
        return -1;
    }
    return 0;
}

int writeSecret(const char *oldName, const char *newName, const char *secret)
{
    constexpr const char *kFunction = "NetBackupSetRsyncdSecrets";
    const std::string line = std::string(newName) + ":" + secret;
    if (line.size() >= kLineSize) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "secrets line of %zu bytes", line.size());
    struct stat st;
    if (stat(ZOLT_RSYNCD_SECRETS, &st) != 0) {
        const int err = errno;
        if (err == ENOENT) return createSecrets(line);
        RSYNC_LOG(rsync::kSetModule, kFunction, ": stat(%s) failed! error_code[%d]=[%s]", ZOLT_RSYNCD_SECRETS, err,
                  strerror(err));
        return ZOLT_FAIL_QUIET(-1, SLIB_E_STAT);
    }
    // Without an old name the account's own line is replaced when it has one: a second line
    // for it would leave the first, older one in force.
    return replaceOrAppend(keyOf(oldName ? oldName : newName), line, newName);
}

int getSecret(const char *name, char *out, int size)
{
    const std::string key = keyOf(strcmp(name, "admin") == 0 ? "root" : name);
    auto line = std::make_unique<char[]>(kLineSize);
    // The line that begins with the key: a key found inside a longer name's line would
    // hand out another account's secret.
    if (SLIBFileGetLine(ZOLT_RSYNCD_SECRETS, key.c_str(), line.get(), kLineSize, SLIB_LINE_PREFIX) <= 0) {
        logf(LOG_ERR, "%s(%d):can not get rsync server password! ", rsync::kGetModule, __LINE__);
        return -1;
    }
    const char *secret = strchr(line.get(), ':');
    if (!secret) {
        logf(LOG_ERR, "%s(%d): %s format error! ", rsync::kGetModule, __LINE__, ZOLT_RSYNCD_SECRETS);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_FORMAT);
    }
    ++secret;
    const size_t len = strlen(secret);
    if (len >= static_cast<size_t>(size)) return ZOLT_FAIL_QUIET(-1, SLIB_E_BUFSIZE);
    memcpy(out, secret, len + 1);
    return 0;
}

}  // namespace

}  // namespace zolt

extern "C" int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szSecret)
{
    if (!zolt::isSecretName(szNewName) || !szSecret || strpbrk(szSecret, "\r\n") ||
        (szOldName && !zolt::isSecretName(szOldName))) {
        RSYNC_LOG(zolt::rsync::kSetModule, "NetBackupSetRsyncdSecrets", " : bad argument");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    const int result = ZOLT_C_BOUNDARY(-1, [&] { return zolt::writeSecret(szOldName, szNewName, szSecret); });
    // Whatever happened, the file is left readable by its owner and group only.
    const int code = SLIBErrorGet();
    if (chmod(ZOLT_RSYNCD_SECRETS, ZOLT_RSYNCD_SECRETS_MODE) != 0 ||
        chown(ZOLT_RSYNCD_SECRETS, ZOLT_RSYNCD_SECRETS_UID, ZOLT_RSYNCD_SECRETS_GID) != 0) {
        // Results are not checked: the file may not exist after a failed creation.
    }
    SLIBErrorSet(code);
    return result;
}

extern "C" int NetBackupDelSecret(const char *szName)
{
    if (!szName || !*szName) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    struct stat st;
    if (stat(ZOLT_RSYNCD_SECRETS, &st) != 0) {
        const int err = errno;
        RSYNC_LOG(zolt::rsync::kDelModule, "NetBackupDelSecret", ": stat(%s) failed! error_code[%d]=[%s]\n",
                  ZOLT_RSYNCD_SECRETS, err, strerror(err));
        return ZOLT_FAIL_QUIET(-1, SLIB_E_STAT);
    }
    return ZOLT_C_BOUNDARY(-1, [&] {
        const std::string key = zolt::keyOf(szName);
        if (SLIBFileSetLine(ZOLT_RSYNCD_SECRETS, key.c_str(), nullptr, SLIB_LINE_PREFIX) < 0) {
            RSYNC_LOG(zolt::rsync::kDelModule, "NetBackupDelSecret",
                      ": SLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)", ZOLT_RSYNCD_SECRETS,
                      key.c_str());
            return -1;
        }
        return 0;
    });
}

extern "C" int ZOLTNetBackupGetServerPasswd(const char *szName, char *szOut, int cbOut)
{
    if (!szName || !szOut || cbOut < 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::getSecret(szName, szOut, cbOut); });
}
