#include "execute.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <zolt/error.h>

#include "common/log.h"
#include "stop_request.h"

namespace {

void logFailure(const char *cmd, int code)
{
    zolt::logf(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, cmd, code);
}

}  // namespace

int UPDTExecute(const char *cmd)
{
    if (!cmd) return -1;
    const int status = updt::runShell(cmd);
    if (status == -1) {
        logFailure(cmd, -1);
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
        logFailure(cmd, code);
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

int runShell(const std::string &line)
{
    // system() ignores SIGINT while the command runs, which drops a pending one: a stop
    // request held pending is recorded first.
    (void)stopRequested();
    return system(line.c_str());
}

Command::Command(std::string program) : text_(program) { argv_.push_back(std::move(program)); }

Command &Command::arg(std::string text)
{
    text_ += ' ';
    text_ += text;
    argv_.push_back(std::move(text));
    return *this;
}

Command &Command::arg(std::string_view fixed, std::string_view outside)
{
    text_ += ' ';
    text_ += fixed;
    text_ += shellQuote(outside);
    argv_.push_back(std::string(fixed) + std::string(outside));
    return *this;
}

int Command::run() const
{
    const char *args[5] = {};
    for (size_t i = 0; i < argv_.size() && i < 5; ++i) args[i] = argv_[i].c_str();
    // A program killed by a signal gives -1 as a failure to run does: it has not done its work.
    const int code = argv_.size() > 5 ? -1 : SLIBProcExec(args[0], args[1], args[2], args[3], args[4]);
    if (code == 0) return 0;
    logFailure(text_.c_str(), code);
    return -1;
}

}  // namespace updt
