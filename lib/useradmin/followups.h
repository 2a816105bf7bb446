// What follows the write-back of the users of one administration call: the renames in the
// share and group lists, the home folders and the FTP chroot list. The users written are
// recorded in a follow-up file, synced before the account files change and removed once
// every follow-up is done, so that a writer that dies in between leaves the rest to the
// next call, which finishes it first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <zolt/sz_hash.h>

namespace zolt::useradmin {

struct WrittenUser {
    bool renamed = false;   // written from an old name (an update or a rename)
    std::string oldName;    // the old name as the caller gave it
    std::string newName;
    long uid = -1;
    long gid = -1;
};

// "/etc/.zoltuser.follow": one line per user written, "old<TAB>new<TAB>uid<TAB>gid".
extern const char *const kFollowupFile;

// Writes the list, replacing any earlier one. False with the code of the write.
bool saveFollowups(const std::vector<WrittenUser> &users);
// The list left by an earlier call; false when there is none (or it cannot be read).
bool loadFollowups(std::vector<WrittenUser> &users);
void clearFollowups();

// Builds the rename map of the users renamed (old name not byte for byte the new one).
bool renameMapOf(const std::vector<WrittenUser> &users, SLIBSzHash **map);

// Home folders: renamed users' folders move, new users get theirs.
void followHomes(const std::vector<WrittenUser> &users);

// The FTP chroot list follows the renamed users. 0 or -1 (the call fails with it).
int followChrootList(const std::vector<WrittenUser> &users);

}  // namespace zolt::useradmin
