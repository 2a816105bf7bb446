// What lets a dump rewrite only the lines of the users that changed: the keys of the users
// changed in the cache since its text files were last written from it, and the version of
// those files that this write left. Every writer of user records notes the keys it changes
// before it changes them; the dump forgets the notes once the files are written. A note too
// many only rewrites a line that is already right; a change without a note would be lost,
// so the notes live in the cache itself beside the records.
#pragma once

#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <zolt/user.h>

namespace zolt::user {

// Notes key as changed. False with the code of the store.
bool noteChanged(ZOLTUSERDB *db, std::string_view key);
// The keys noted since the last dump. False with the cursor's code.
bool changedKeys(ZOLTUSERDB *db, std::vector<std::string> &keys);
// Removes the notes of keys. False with the code of the delete.
bool forgetChanges(ZOLTUSERDB *db, const std::vector<std::string> &keys);

// The versions of "/etc/passwd", "/etc/shadow", "/etc/zoltuser.conf" and the SMB password
// file, in that order.
using UserFileVersions = std::array<struct stat, 4>;
// Stores the versions a dump just wrote. False with the code of the store or of stat.
bool storeDumpedVersions(ZOLTUSERDB *db);
// True when versions are exactly those the last dump wrote (none stored after a build).
bool dumpedVersionsAre(ZOLTUSERDB *db, const UserFileVersions &versions);

}  // namespace zolt::user
