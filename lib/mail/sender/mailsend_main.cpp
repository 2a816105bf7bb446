// mailsend: composes and sends one notification. Started by the library for each message
// with the request on its standard input (send_request.h); everything else it reads from
// the appliance's files, as the caller would. Its messages go to the system log under the
// caller's name.
#include <fcntl.h>
#include <stdint.h>
#include <syslog.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <string>

#include <zolt/sz_hash.h>

#include "common/full_io.h"
#include "common/log.h"
#include "mail/mail_internal.h"
#include "mail/send_request.h"

namespace {

constexpr uint32_t kLargestRequest = 16u << 20;

// The request on standard input: its byte count, then the bytes.
std::optional<zolt::mail::SendRequest> readRequest()
{
    uint32_t size = 0;
    if (zolt::readFull(0, reinterpret_cast<unsigned char *>(&size), sizeof size) != static_cast<ssize_t>(sizeof size) ||
        size > kLargestRequest)
        return std::nullopt;
    std::string bytes(size, '\0');
    if (zolt::readFull(0, reinterpret_cast<unsigned char *>(bytes.data()), size) != static_cast<ssize_t>(size))
        return std::nullopt;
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
