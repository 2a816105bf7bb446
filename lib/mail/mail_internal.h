// What the parts of mail notification share.
#pragma once

#include <string>

#include <zolt/sz_hash.h>

namespace zolt::mail {

// The error callback of the SMTP library, also used for template failures: records the
// event ZOLT_MAIL_EVENT_FAILED with message in the system event log and logs it.
void errorCallback(const char *message);

// The first token of the host name (cut at blanks, "." and tabs).
std::string hostToken();

// Sets the standard variables in *vars and replaces every variable of *vars in the file
// at path. False on failure (logged).
bool substituteVariables(const char *path, SLIBSzHash **vars);

}  // namespace zolt::mail
