// The FTP write-only flag of older builds becomes the three "ftp disable" settings.
#include <errno.h>
#include <string.h>

#include <string_view>

#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "config_migration.h"

namespace {

constexpr const char *kSmbConf = "/usr/zolt/etc/smb.conf";
constexpr std::string_view kDisableLines =
    "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n";

// What a line of the settings file becomes.
std::string_view convertedLine(std::string_view line)
{
    if (line.find("ftp write only") == std::string_view::npos) return line;
    return line.find("yes") != std::string_view::npos ? kDisableLines : std::string_view();
}

int convert()
{
    zolt::FileRewrite rewrite;
    if (!rewrite.begin(kSmbConf, zolt::FileRewrite::Missing::FailSilently)) {
        const int err = errno;
        zolt::logf(LOG_ERR, "%s (%d) Failed to open %s (%s)", "updater", __LINE__,
                   rewrite.targetMissing() ? kSmbConf : "/usr/zolt/etc/smb.conf.tmp", strerror(err));
        return -1;
    }
    zolt::LineReader reader(rewrite.in());
    while (reader.next()) {
        if (!rewrite.write(convertedLine(reader.line()))) return -1;
    }
    if (reader.failed()) return -1;
    // A new version that could not replace the file is reported, so the caller logs it.
    return rewrite.commit() ? 0 : -1;
}

}  // namespace

int ConvertFTPWriteOnlyFlag(void)
{
    return ZOLT_C_BOUNDARY(-1, convert);
}
