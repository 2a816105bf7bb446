// What the parts of mail notification share.
#pragma once

#include <sys/types.h>

#include <string>

#include <zolt/mail.h>
#include <zolt/sz_hash.h>

namespace zolt::mail {

// The error callback of the SMTP library, also used for template failures: records the
// event ZOLT_MAIL_EVENT_FAILED with message in the system event log and logs it.
void errorCallback(const char *message);

// Composes the message tag and sends it: the work of the sending process. vars (may be
// null) holds the caller's variables, to the caller's recipient, given the caller's
// settings (null: read them). Failures are logged and become events.
void composeAndSend(const char *tag, SLIBSzHash **vars, const char *to, const ZOLTMAIL *given);

// The sendings this process started that have not ended yet (or not started yet), the
// id of the sending program started last (0 before the first has started), and a wait
// of at most seconds until every sending has ended (false when some still runs).
int sendingsUnfinished();
pid_t lastSender();
bool waitForSendings(int seconds);

// The first token of the host name (cut at blanks, "." and tabs).
std::string hostToken();

// Sets the standard variables in *vars and replaces every variable of *vars in the file
// at path. False on failure (logged).
bool substituteVariables(const char *path, SLIBSzHash **vars);

}  // namespace zolt::mail
