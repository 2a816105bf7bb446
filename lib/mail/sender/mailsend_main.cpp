// mailsend: composes and sends one notification. Started by the library for each message
// with the request on its standard input (send_request.h); everything else it reads from
// the appliance's files, as the caller would. Its messages go to the system log under the
// caller's name.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <string>

#include <zolt/sz_hash.h>

#include "common/log.h"
#include "mail/mail_internal.h"
#include "mail/send_request.h"

namespace {

constexpr uint32_t kLargestRequest = 16u << 20;

bool readExactly(int fd, std::string &out, size_t count)
{
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, out.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<zolt::mail::SendRequest> readRequest()
{
    std::string count, bytes;
    uint32_t size = 0;
    if (!readExactly(0, count, sizeof size)) return std::nullopt;
    memcpy(&size, count.data(), sizeof size);
    if (size > kLargestRequest || !readExactly(0, bytes, size)) return std::nullopt;
    return zolt::mail::decode(bytes);
}

// Standard input becomes /dev/null too once the request is read.
void detachInput()
{
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    dup2(fd, 0);
    if (fd > 2) close(fd);
}

// The caller's variables in a hash of their own, or null when it gave none.
SLIBSzHash *variables(const zolt::mail::SendRequest &request)
{
    if (!request.vars) return nullptr;
    SLIBSzHash *hash = PshSLIBSzHashAlloc(512);
    for (const auto &[key, value] : *request.vars) {
        if (!hash || SLIBSzHashSetValue(&hash, key.c_str(), value.c_str()) < 0) throw std::bad_alloc();
    }
    return hash;
}

}  // namespace

int main()
{
    std::optional<zolt::mail::SendRequest> request = readRequest();
    detachInput();
    if (!request) {
        zolt::logf(LOG_ERR, "%s:%d malformed request on standard input", __FILE_NAME__, __LINE__);
        return 1;
    }
    openlog(request->ident.c_str(), 0, LOG_USER);
    SLIBSzHash *vars = nullptr;
    try {
        vars = variables(*request);
        std::optional<ZOLTMAIL> settings;
        if (request->settings) settings = zolt::mail::settingsRecord(*request->settings);
        zolt::mail::composeAndSend(request->tag.c_str(), request->vars ? &vars : nullptr,
                                   request->to ? request->to->c_str() : nullptr, settings ? &*settings : nullptr);
    } catch (const std::bad_alloc &) {
        zolt::logf(LOG_ERR, "%s:%d out of memory", __FILE_NAME__, __LINE__);
    }
    SLIBSzHashFree(vars);
    closelog();
    return 0;
}
