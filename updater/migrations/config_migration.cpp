// The configuration migration: the fixed sequence of clean-ups and conversions that
// brings the settings of an older firmware build into the form the new one expects.
#include "config_migration.h"
#include "config_steps.h"

#include <errno.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <iterator>
#include <string>

#include <zolt/error.h>
#include <zolt/key_value.h>

#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "execute.h"
#include "migration_flags.h"
#include "run_context.h"

namespace {

constexpr const char *kModule = "updater";
constexpr const char *kFunction = "UPDTUpdateConfig";

// Removes path; a file that is not there counts as removed. On another failure logs
// format (which takes module, line, function, then the path when withPath, then errno
// and its text) and returns false.
bool removeFile(const char *path, const char *format, bool withPath, int line)
{
    if (unlink(path) == 0 || errno == ENOENT) return true;
    const int err = errno;
    if (withPath)
        zolt::logf(LOG_ERR, format, kModule, line, kFunction, path, err, strerror(err));
    else
        zolt::logf(LOG_ERR, format, kModule, line, kFunction, err, strerror(err));
    return false;
}

constexpr const char *kUpdateFailed = "%s:%d(%s) Failed to update [%s], errno=(%d)[%s]";

// Runs a command whose every non-zero status is a failure.
bool runChecked(const std::string &cmd, int line)
{
    const int status = updt::runShell(cmd);
    if (status == 0) return true;
    const int err = errno;
    zolt::logf(LOG_ERR, "%s:%d(%s) Failed to execute szCmd=[%s], errno=(%d)[%s]", kModule, line, kFunction,
               cmd.c_str(), err, strerror(err));
    return false;
}

// Saves the configuration that early models kept under "/writeable" to the volume.
bool saveWriteableConfigTo(const char *volume)
{
    bool ok = removeFile("/etc/rc", "%s:%d(%s) Failed to remove /etc/rc, errno=(%d)[%s]", false, __LINE__);
    ok &= removeFile("/etc/fstab", "%s:%d(%s) Failed to remove /etc/fstab, errno=(%d)[%s]", false, __LINE__);
    const std::string saved = updt::shellQuote(std::string(volume) + "/s@vedconfig");
    ok &= runChecked("/bin/mkdir -p " + saved, __LINE__);
    ok &= runChecked("/bin/cp -a /writeable/configs/* /writeable/logs/* " + saved, __LINE__);
    return ok;
}

// The crontab lines of jobs the new firmware no longer runs: each a basic regular
// expression as grep reads it, with the messages of its failures (module, line).
struct CrontabDrop {
    const char *pattern;
    const char *grepFailed;
    const char *moveFailed;
};

constexpr CrontabDrop kCrontabDrops[] = {
    {"vacuumdb", "%s(%d) Failed to remove vacuumdb from crontab.", "%s(%d) Failed to remove vacuumdb from crontab."},
    {"/bin/rm -f /var/log/\\*.html", "%s(%d) Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
     "%s(%d) Failed to remove \"rm -f /var/log/*.html\" from crontab."},
};

// A failure of the crontab rewrite, logged with each dropped job's message of its kind.
void logCrontabFailure(bool reading, int line)
{
    for (const CrontabDrop &drop : kCrontabDrops)
        zolt::logf(LOG_ERR, reading ? drop.grepFailed : drop.moveFailed, kModule, line);
}

// The patterns of kCrontabDrops, compiled for one rewrite.
class CrontabPatterns {
public:
    CrontabPatterns() = default;
    CrontabPatterns(const CrontabPatterns &) = delete;
    CrontabPatterns &operator=(const CrontabPatterns &) = delete;
    ~CrontabPatterns()
    {
        for (size_t i = 0; i < compiled_; ++i) regfree(&patterns_[i]);
    }

    bool compile()
    {
        for (const CrontabDrop &drop : kCrontabDrops) {
            if (regcomp(&patterns_[compiled_], drop.pattern, REG_NOSUB) != 0) return false;
            ++compiled_;
        }
        return true;
    }

    bool matchAny(const std::string &line) const
    {
        for (size_t i = 0; i < compiled_; ++i) {
            if (regexec(&patterns_[i], line.c_str(), 0, nullptr, 0) == 0) return true;
        }
        return false;
    }

private:
    regex_t patterns_[std::size(kCrontabDrops)];
    size_t compiled_ = 0;
};

// Drops the crontab lines that match any of the patterns, as one "grep -v pattern
// /etc/crontab > tmp; mv -f tmp /etc/crontab" per pattern does, in one rewrite: every
// other line is kept and ends with a newline, and a missing crontab becomes an empty one.
// The new crontab gets the old one's owner and mode (0644 when new) and replaces it whole.
// A crontab that cannot be read or replaced stays as it is, logged with the messages.
void dropCrontabLines()
{
    CrontabPatterns patterns;
    if (!patterns.compile()) return logCrontabFailure(true, __LINE__);
    zolt::FileRewrite rewrite;
    if (!rewrite.begin("/etc/crontab", zolt::FileRewrite::Missing::CreateIfAbsent))
        return logCrontabFailure(true, __LINE__);
    if (rewrite.in()) {
        zolt::LineReader lines(rewrite.in());
        while (lines.next()) {
            std::string line(lines.line());
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (patterns.matchAny(line)) continue;
            line += '\n';
            if (!rewrite.write(line)) return logCrontabFailure(false, __LINE__);
        }
        if (lines.failed()) return logCrontabFailure(true, __LINE__);
    }
    if (!rewrite.commit()) logCrontabFailure(false, __LINE__);
}

struct MessageFileLink {
    const char *link;
    const char *target;
    const char *removeFailed;
    const char *linkFailed;
};

constexpr MessageFileLink kSqueezeCenterLinks[] = {
    {"/var/packages/SqueezeCenter/target/MySQL/errmsg.sys", "/usr/zolt/mysql/share/mysql/english/errmsg.sys",
     "%s(%d) Failed to remove errmsg.sys in Squeeze Center.",
     "%s(%d) Failed to link errmsg.sys in Squeeze Center from system."},
    {"/var/packages/SqueezeCenter/target/MySQL/errmsg.txt", "/usr/zolt/mysql/share/mysql/errmsg.txt",
     "%s(%d) Failed to remove errmsg.txt in Squeeze Center.",
     "%s(%d) Failed to link errmsg.txt in Squeeze Center from system."},
};

// A step that calls a migration: its failure is logged with format (module, line).
bool orLog(bool ok, const char *format, int line)
{
    if (!ok) zolt::logf(LOG_ERR, format, kModule, line);
    return ok;
}

}  // namespace

namespace updt::config {

// Fatal steps: false when the step failed (logged).
bool removeAtalkConf(RunContext &)
{
    return removeFile("/usr/zolt/etc/rc.atalk", kUpdateFailed, true, __LINE__);
}

bool removePapdConf(RunContext &)
{
    return removeFile("/usr/zolt/etc/papd.conf", kUpdateFailed, true, __LINE__);
}

bool addFtpAccount(RunContext &)
{
    return orLog(AddFTPUserGroup() >= 0, "%s (%d) Failed to add ftp user/group.", __LINE__);
}

bool removeProfile(RunContext &)
{
    return removeFile("/etc/profile", "%s:%d(%s) Failed to remove /etc/profile, errno=(%d)[%s]", false, __LINE__);
}

bool removeJumboFrameScript(RunContext &)
{
    return removeFile("/usr/zolt/etc/rc.d/S78JumboFrame.sh",
                      "%s:%d(%s) Failed to remove /usr/zolt/etc/rc.d, errno=(%d)[%s]", false, __LINE__);
}

bool removeManutilConf(RunContext &)
{
    return removeFile("/usr/zolt/etc/manutil.conf", kUpdateFailed, true, __LINE__);
}

bool saveWriteableConfig(RunContext &ctx) { return saveWriteableConfigTo(ctx.gszVolumePath); }

// The steps whose failure is only logged.
bool removePhpIni(RunContext &)
{
    return removeFile("/usr/zolt/etc/php.ini", "%s:%d(%s) Failed to remove /usr/zolt/etc/php.ini, errno=(%d)[%s]",
                      false, __LINE__);
}

bool dropOldCrontabLines(RunContext &)
{
    dropCrontabLines();
    return true;
}

bool rewritePasswdHome(RunContext &)
{
    return orLog(RewritePasswdUserHome() == 0, "%s(%d) Rewrite /etc/passwd user home failed.", __LINE__);
}

bool createUserDb(RunContext &)
{
    return orLog(CreateZoltUserConf() == 0, "%s(%d) Create /etc/zoltuser failed.", __LINE__);
}

bool createMailUsers(RunContext &)
{
    return orLog(CreateMailStovernUsers() == 0, "%s(%d) Create mail stovern users failed.", __LINE__);
}

bool convertFtpWriteOnly(RunContext &)
{
    return orLog(ConvertFTPWriteOnlyFlag() == 0, "%s (%d) Failed to convert FTP write only flag", __LINE__);
}

bool removeAlb(RunContext &)
{
    return orLog(RemoveALB() == 0, "%s (%d) Failed to remove ALB", __LINE__);
}

bool convertAutoBlock(RunContext &)
{
    return orLog(AutoBlockConvertFTPBlockIP() >= 0, "%s:%d AutoBlockConvertFTPBlockIP() failed!!", __LINE__);
}

bool convertMtuValue(RunContext &)
{
    char value[32] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "MTUValue", value, sizeof value, 0) <= 0) return true;
    const char *converted = strcmp(value, "4074") == 0 ? "4000" : strcmp(value, "9000") == 0 ? "8000" : nullptr;
    if (converted && SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, "MTUValue", converted, SLIB_KV_FORMAT_ZOLTINFO) < 0)
        zolt::logf(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/zoltinfo.conf.", kModule, __LINE__);
    return true;
}

bool moveMtuValue(RunContext &)
{
    char value[32] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "MTUValue", value, sizeof value, 0) > 0 &&
        SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, "eth0_mtu", value, SLIB_KV_FORMAT_ZOLTINFO) < 0)
        zolt::logf(LOG_ERR, "%s(%d) Failed to update MTUValue in /etc/zoltinfo.conf.", kModule, __LINE__);
    (void)SLIBFileRemoveKey(SLIB_ZOLTINFO_CONF, "MTUValue");
    return true;
}

bool copyMtuToBond0(RunContext &)
{
    char value[32] = {};
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "eth0_mtu", value, sizeof value, 0) > 0 &&
        SLIBFileSetKeyValue(SLIB_ZOLTINFO_CONF, "bond0_mtu", value, SLIB_KV_FORMAT_ZOLTINFO) < 0)
        zolt::logf(LOG_ERR, "%s:%d Failed to update [%s] in /etc/zoltinfo.conf.", kModule, __LINE__, "bond0_mtu");
    return true;
}

// Replaces the SqueezeCenter package's own copies of the message files by links to the
// system's; a path that is already a link, or missing, stays as it is.
bool linkSqueezeCenterFiles(RunContext &)
{
    for (const MessageFileLink &m : kSqueezeCenterLinks) {
        char target[2048];
        if (readlink(m.link, target, sizeof target) >= 0 || errno != EINVAL) continue;
        if (unlink(m.link) != 0) zolt::logf(LOG_ERR, m.removeFailed, kModule, __LINE__);
        if (symlink(m.target, m.link) != 0) zolt::logf(LOG_ERR, m.linkFailed, kModule, __LINE__);
    }
    return true;
}

bool removeEventTest(RunContext &)
{
    if (SLIBFileRemoveKey(SLIB_ZOLTINFO_CONF, "eventtest") <= 0)
        zolt::logf(LOG_ERR, "%s:%d Fail to remove key [eventtest] from %s, zolterr=[0x%04X]", kModule, __LINE__,
                   SLIB_ZOLTINFO_CONF, SLIBErrorGet());
    return true;
}

}  // namespace updt::config
