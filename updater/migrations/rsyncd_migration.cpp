// The rsync daemon's settings as newer firmware expects them: no chroot, and every
// secret stored in base64.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <zolt/error.h>
#include <zolt/line_file.h>
#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "service_migrations.h"

namespace {

constexpr const char *kRsyncdConf = "/etc/rsyncd.conf";
constexpr const char *kRsyncdSecrets = "/etc/rsyncd.secrets";
constexpr gid_t kRsyncdSecretsGroup = 25;

// Reuses one buffer across lines, growing it to the secret's length plus one, which is enough for
// any decoded output; capacity passes the buffer size in and the decoder's count back.
bool isBase64(const std::string &secret, std::vector<unsigned char> &work)
{
    if (work.size() < secret.size() + 1) work.resize(secret.size() + 1);
    unsigned capacity = static_cast<unsigned>(work.size());
    return SLIBBase64Decode(secret.data(), static_cast<unsigned>(secret.size()), work.data(), &capacity) == 1;
}

// The secret as the new file stores it; false when it cannot be encoded (the line is
// then dropped). Secrets are never logged, only their lengths.
bool storedSecret(const std::string &secret, std::vector<unsigned char> &work, std::string &stored)
{
    // Only the length is logged, so the secret never reaches the log.
    zolt::logf(LOG_DEBUG, "%s (%s):%d szPtr=<secret>, len=%d", "updater", "CheckAndUpdateRsyncdSecrets", __LINE__,
               static_cast<int>(secret.size()));
    // A secret that already decodes is kept as it is, so a second run over the file does not
    // encode it twice.
    if (isBase64(secret, work)) {
        stored = secret;
        return true;
    }
    // The terminating zero byte is part of the input, as the daemon's reader expects.
    const char *encoded = SzBase64EncodeOneLine(secret.c_str(), static_cast<unsigned>(secret.size() + 1));
    // A null result makes the caller drop the line.
    if (!encoded) return false;
    stored = encoded;
    zolt::logf(LOG_DEBUG, "%s (%s):%d szEncodePass=<secret>, len=%d", "updater", "CheckAndUpdateRsyncdSecrets",
               __LINE__, static_cast<int>(stored.size()));
    return true;
}

// The new form of one line of the secrets file; false when the line is dropped.
bool convertLine(std::string_view raw, std::vector<unsigned char> &work, std::string &out)
{
    std::string line(raw);
    // The trim writes a shorter zero-terminated string into the buffer without changing the
    // std::string's size, which the resize below corrects; e.g. "  bob|pw \n" becomes "bob|pw".
    if (SLIBStrTrimSpace(line.data(), nullptr) < 0) {
        zolt::logf(LOG_ERR, "%s (%s):%d SLIBStrTrimSpace() failed! szInput[<%d bytes>], errno=[0x%04X]", "updater",
                   "CheckAndUpdateRsyncdSecrets", __LINE__, static_cast<int>(line.size()), SLIBErrorGet());
        return false;
    }
    line.resize(strlen(line.c_str()));
    // Splits at the first "|", so "bob|a|b" gives account "bob" and secret "a|b".
    const size_t bar = line.find('|');
    if (bar == std::string::npos) return false;
    const std::string account = line.substr(0, bar);
    std::string stored;
    // On failure the log names only the account.
    if (!storedSecret(line.substr(bar + 1), work, stored)) {
        zolt::logf(LOG_ERR, "%s (%s):%d SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [%s]", "updater",
                   "CheckAndUpdateRsyncdSecrets", __LINE__, account.c_str());
        return false;
    }
    out = account + "|" + stored + "\n";
    return true;
}

// Results are ignored; this runs only after the commit has put the new file at the path.
void setSecretsOwnership()
{
    (void)chmod(kRsyncdSecrets, 0640);
    (void)chown(kRsyncdSecrets, 0, kRsyncdSecretsGroup);
}

int convertSecrets()
{
    zolt::FileRewrite rewrite;
    if (!rewrite.begin(kRsyncdSecrets, zolt::FileRewrite::Missing::FailSilently)) {
        const int err = errno;
        // The log names the target when it is missing, otherwise the temporary file pattern.
        zolt::logf(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%s", "updater", "CheckAndUpdateRsyncdSecrets",
                   __LINE__, rewrite.targetMissing() ? kRsyncdSecrets : "/etc/rsyncd.secrets.XXXXXX", err,
                   strerror(err));
        return -1;
    }
    std::vector<unsigned char> work;
    zolt::LineReader reader(rewrite.in());
    std::string converted;
    bool written = true;
    // A dropped line does not stop the loop; the first failed write does.
    while (written && reader.next()) {
        if (convertLine(reader.line(), work, converted)) written = rewrite.write(converted);
    }
    // A failed write, read or commit returns -1 before ownership is set.
    if (!written || reader.failed() || !rewrite.commit()) {
        const int err = errno;
        zolt::logf(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%s", "updater",
                   "CheckAndUpdateRsyncdSecrets", __LINE__, kRsyncdSecrets, err, strerror(err));
        return -1;
    }
    setSecretsOwnership();
    return 0;
}

}  // namespace

int UpdateRsyncdConf(void)
{
    char line[64] = {};
    // A negative result is a read error; 0 means the line is absent, and when it is present only
    // the mode is set.
    const int found = SLIBFileGetLine(kRsyncdConf, "use chroot = no", line, sizeof line, 0);
    if (found < 0) return -1;
    // The new line goes right after the line that begins "lock file =".
    if (found == 0 && SLIBFileAddLine(kRsyncdConf, "lock file =", "use chroot = no", SLIB_LINE_AFTER) < 0) {
        zolt::logf(LOG_ERR,
                   "%s %s(%d) : SLIBFileAddLine(szFile=[%s] szKey=[%s] szLine=[%s] flag=OP_FIND_PREFIX) fail",
                   "updater", __func__, __LINE__, kRsyncdConf, "NetBackup", "use chroot = no");
        return -1;
    }
    (void)chmod(kRsyncdConf, 0644);
    return 0;
}

int CheckAndUpdateRsyncdSecrets(void)
{
    // convertSecrets uses std::string and std::vector, which may throw; the call goes through
    // ZOLT_C_BOUNDARY with -1 as the failure value on the C side.
    return ZOLT_C_BOUNDARY(-1, convertSecrets);
}
