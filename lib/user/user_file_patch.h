// The four user files as a full dump of the set would write them, made from the files as
// the last dump left them: the lines of unchanged users are copied byte for byte, those of
// the users changed since are taken from the set, all in the order of the uid file. Far
// cheaper than a full dump, which reads every record of the set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zolt/user.h>

#include "account/dump_notes.h"
#include "user/user_files.h"

namespace zolt::user {

// A user the dump passes over or writes without its shadow line, in the order met.
struct MissingLine {
    std::string key;
    bool passwd;  // no passwd record (the user is left out); else no shadow record
};

struct PatchedUserFiles {
    std::shared_ptr<const std::vector<account::FileText>> read;  // the files read, which the pieces point into
    UserPieces files;
    std::vector<MissingLine> missing;
};

// The files from every record of the set in the order of the uid file: what a full dump
// writes, the patch's reference. False with the cursor's code, logged.
bool fullUserFiles(ZOLTUSERDB *db, long currentUid, UserTexts &texts);

// The files with the users under changed (the keys noted since the last dump) rewritten.
// Empty when the files on disk cannot be shown to be exactly what the last dump wrote
// (changed, replaced or touched since, missing, never dumped since the set was built) or
// do not line up with the set; the caller then dumps in full. Nothing is logged. walkedIds,
// when given, tells whether the uid file had to be walked for the order of the users.
std::optional<PatchedUserFiles> patchUserFiles(ZOLTUSERDB *db, const std::vector<std::string> &changed,
                                               long currentUid, bool *walkedIds = nullptr);

}  // namespace zolt::user
