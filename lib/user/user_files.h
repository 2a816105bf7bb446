// The four user account files as a whole: read for a build of the cache, written back by
// a dump as one change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account/account_file.h"
#include "account/file_set_commit.h"
#include "account/piece_text.h"

namespace zolt::user {

// The text of the account files, each line keyed by its upper-cased name.
struct UserSources {
    std::vector<account::KeyedLine> passwd, shadow, userConf, smb;
    std::vector<long> uids;  // uid of each passwd line
    long indexUid = -1;      // the last uid handed out, from the user file's index line (-1 when none)
};

// Reads "/etc/passwd" (every line needs three colons and a decimal uid), "/etc/shadow",
// "/etc/zoltuser.conf" and the SMB password file. False with the code of the first file
// that fails (SLIB_E_OPEN, SLIB_E_FORMAT), logged.
bool readUserSources(UserSources &out);
// Whether readUserSources could open every source: false, logged and with the code as
// readUserSources fails, at the first it could not.
bool userSourcesReadable();

// The lines of one user in the four files; absent lines are not written.
struct UserFileLines {
    std::string passwd;
    std::optional<std::string> shadow, userConf, smb;
};

// The four files: "/etc/passwd", "/etc/shadow", "/etc/zoltuser.conf" and the SMB password
// file, in the order of UserTexts.
extern const char *const kUserFilePaths[4];

// The whole text of each of the four files.
struct UserTexts {
    std::string passwd, shadow, userConf, smb;
    bool operator==(const UserTexts &) const = default;
};

// The four files as pieces, as a patched dump makes them.
struct UserPieces {
    account::PieceText passwd, shadow, userConf, smb;
    UserTexts joined() const { return {passwd.joined(), shadow.joined(), userConf.joined(), smb.joined()}; }
};

// The four files holding users in their order, the user file starting with its index line
// ("#$_@UID__INDEX@_$currentUid$") and comment line.
UserTexts formatUserFiles(const std::vector<UserFileLines> &users, long currentUid);

// The first two lines of the user file.
std::string userConfHead(long currentUid);

// Writes the four files as one change (user/file_set_commit.h): nothing is replaced unless
// all four were written and synced; then the SMB password file, the shadow file, the passwd
// file and the user file are replaced in that order. The SMB password and shadow files get
// mode 0600.
bool writeUserFiles(const UserTexts &texts);
bool writeUserFiles(const UserPieces &files);

// Finishes or discards a write of the four files that a crash interrupted. 0, or -1 with
// the code of settleFileSet.
int settleUserFiles();

}  // namespace zolt::user
