// The driver's command runner: programs with their arguments run directly, and the
// command lines that need a shell (redirections, wild cards, several commands) built so
// that outside text (paths of the package and the volume, names read from flash or from
// directories) stays one argument whatever it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

extern "C" {

// Runs cmd through the shell (system). Returns 0 when the command exited with 0; -1 for
// a null line (nothing logged), a shell that cannot be started or a non-zero exit code
// (both logged as "UPDTExecute(line): failed to execute cmd=[...], ret = N"), and for a
// shell killed by a signal ("..., killed by signal N").
int UPDTExecute(const char *cmd);

}  // extern "C"

namespace updt {

// text as one shell word: in single quotes, each "'" written as '\''.
std::string shellQuote(std::string_view text);

// The one place the driver starts a shell: runs line through it (system) and returns the
// wait status, or -1 when no shell could be started. For the fixed command lines whose
// results are read by their own rules (or not at all); UPDTExecute for the others.
int runShell(const std::string &line);

// A program run directly (SLIBProcExec), without a shell: no word of it is ever read as
// shell syntax. Its text is the command line as the logs show it, outside text (paths of
// the package and the volume, names read from flash) quoted as a shell would need it.
class Command {
public:
    explicit Command(std::string program);
    // An argument given as it is (fixed text).
    Command &arg(std::string text);
    // An argument made of fixed text and outside text; the log shows the outside part
    // quoted ("if='/volume1/upd@te/zImage'").
    Command &arg(std::string_view fixed, std::string_view outside);
    const std::string &text() const { return text_; }
    // 0 when the program exited with 0; -1 when it could not run, exited otherwise or was
    // killed by a signal, logged as UPDTExecute logs its failures.
    int run() const;

private:
    std::string text_;
    std::vector<std::string> argv_;  // the program, then at most four arguments
};

}  // namespace updt
