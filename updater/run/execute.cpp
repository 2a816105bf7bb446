#include "execute.h"

#include <stdlib.h>
#include <sys/wait.h>

#include "common/log.h"
#include "stop_request.h"

int UPDTExecute(const char *cmd)
{
    if (!cmd) return -1;
    // system() ignores SIGINT while the command runs, which drops a pending one: a stop
    // request held pending is recorded first.
    (void)updt::stopRequested();
    int status = system(cmd);
    if (status == -1) {
        zolt::logf(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, -1);
        return -1;
    }
    if (WIFSIGNALED(status)) {
        // A shell killed by a signal has not done its work, whatever its status word reads.
        zolt::logf(LOG_ERR, "%s(%d): failed to execute cmd=[%s], killed by signal %d", "UPDTExecute", __LINE__, cmd,
                   WTERMSIG(status));
        return -1;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) {
        zolt::logf(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, code);
        return -1;
    }
    return 0;
}

namespace updt {

std::string shellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

}  // namespace updt
