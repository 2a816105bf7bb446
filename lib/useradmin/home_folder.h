// Home folders of users under "/var/services/homes": created for new users, moved along
// with renames. A name only ever names a folder directly inside the homes directory.
#pragma once

#include <sys/types.h>

#include <string>

namespace zolt::useradmin {

// True when name can be the last part of a home path: not empty, not "." or "..", no "/".
bool isHomeName(const char *name);

// "/var/services/homes/<name>"; false when it would not fit 524 bytes.
bool homePath(const char *name, std::string &path);

// Moves the home of oldName to newName (run as "/bin/mv" with an argument vector). Nothing
// happens for names that are not home names, when the old folder is missing, or when the new
// path is taken already (a folder there would swallow the old one). Logged, never fatal.
void moveHome(const char *oldName, const char *newName);

// Creates the home of name (mode 0755; an existing folder is fine) and gives it to uid and
// gid, never following a link at its path. False when the folder could not be created,
// which ends the home step of the call; a failed chown is logged only.
bool makeHome(const char *name, uid_t uid, gid_t gid);

}  // namespace zolt::useradmin
