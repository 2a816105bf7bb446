// Telling the FTP daemon to reload the auto-block settings: SIGHUP to each process whose
// command name is "ftpd", found in /proc without a shell and signalled through a handle
// bound to the process whose name was checked.
#include <ctype.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include <zolt/autoblock.h>

#include "common/log.h"
#include "proc/daemon_signal.h"

namespace {

constexpr char kModule[] = "autoblock_services_hup";
constexpr char kFtpDaemon[] = "ftpd";

struct DirCloser {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The process id a /proc entry names, or 0.
pid_t pidOf(const char *name)
{
    for (const char *p = name; *p; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) return 0;
    }
    const long value = strtol(name, nullptr, 10);
    return value > 0 && value <= 0x7fffffff ? static_cast<pid_t>(value) : 0;
}

}  // namespace

extern "C" int AutoBlockServicesHup(void)
{
    int signalled = 0;
    std::unique_ptr<DIR, DirCloser> proc(opendir("/proc"));
    const pid_t self = getpid();
    while (proc) {
        const struct dirent *entry = readdir(proc.get());
        if (!entry) break;
        const pid_t pid = pidOf(entry->d_name);
        if (pid == 0 || pid == self) continue;
        if (zolt::signalProcess(pid, kFtpDaemon, SIGHUP).outcome == zolt::DaemonSignal::Sent) ++signalled;
    }
    if (signalled > 0) return 0;
    zolt::logf(LOG_ERR, "%s:%d Failed to hup ftpd", kModule, __LINE__);
    return -1;
}
