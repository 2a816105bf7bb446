/*
 * Reads the four user text files into keyed lines for a build, and formats and writes them back
 * for a dump. readUserSources fills UserSources, with the uids kept in step with the passwd lines
 * by index. formatUserFiles joins whole lines, while the patch path hands over pieces. Both forms
 * go through writeInOrder, which writes the files in the order smb, shadow, passwd, user conf and
 * commits them as one set. settleUserFiles finishes a set that was left uncommitted.
 */
#include "user/user_files.h"

#include <zolt/user.h>

#include "common/fail.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "user/user_lines.h"

namespace zolt::user {

namespace {

// The uid of each passwd line: the third field, a decimal number.
bool passwdUids(const std::vector<account::KeyedLine> &lines, std::vector<long> &uids)
{
    for (const account::KeyedLine &entry : lines) {
        const auto fields = account::splitFields(entry.line);
        long uid;
        // For example, "alice:x:1026:100:..." gives 1026. A uid that is not a number fails the
        // whole read with SLIB_E_FORMAT.
        if (!account::parseDecimal(fields[2], uid))
            return ZOLT_FAIL(false, SLIB_E_FORMAT, "%s: uid of %s is not a number", ZOLT_PASSWD_FILE, entry.key.c_str());
        // uids[i] belongs to passwd[i], and build pairs them by that index.
        uids.push_back(uid);
    }
    return true;
}

long readIndexUid()
{
    UniqueFile in(fopen(ZOLT_USER_CONF, "re"));
    if (!in) return -1;
    LineReader reader(in.get());
    long value;
    while (reader.next())
        if (account::parseIndexLine(reader.line(), kUidIndexTag, value)) return value;
    // Returns -1 when the file cannot be opened or has no index line; otherwise the first index
    // line found wins.
    return -1;
}

// The four files in the order they are replaced; new versions under the names a dump
// has always used.
constexpr account::FileSetMember kUserFiles[] = {
    {ZOLT_SMBPASSWD_FILE, ".tmp", 0600},
    {ZOLT_SHADOW_FILE, ".tmp", 0600},
    {ZOLT_PASSWD_FILE, ".tmp", FileRewrite::kProcessDefaultMode},
    {ZOLT_USER_CONF, ".tmp", FileRewrite::kProcessDefaultMode},
};
const account::FileSetLayout kUserFileSet{"/etc/zolt_user_dump.commit", kUserFiles};

}  // namespace

// Kept in this order (passwd, shadow, user conf, SMB), which is the order of the texts DumpedFiles
// reads and of UserFileVersions. It differs from the replace order in kUserFiles.
const char *const kUserFilePaths[4] = {ZOLT_PASSWD_FILE, ZOLT_SHADOW_FILE, ZOLT_USER_CONF, ZOLT_SMBPASSWD_FILE};

bool readUserSources(UserSources &out)
{
    // Passwd is read first because the uids come from its lines. Any failure returns false and can
    // leave out partly filled.
    if (!account::readKeyedLines(ZOLT_PASSWD_FILE, 3, out.passwd, 493) || !passwdUids(out.passwd, out.uids))
        return false;
    if (!account::readKeyedLines(ZOLT_SHADOW_FILE, 1, out.shadow) ||
        !account::readKeyedLines(ZOLT_USER_CONF, 1, out.userConf) ||
        !account::readKeyedLines(ZOLT_SMBPASSWD_FILE, 1, out.smb))
        return false;
    out.indexUid = readIndexUid();
    return true;
}

bool userSourcesReadable()
{
    for (const char *path : {ZOLT_PASSWD_FILE, ZOLT_SHADOW_FILE, ZOLT_USER_CONF, ZOLT_SMBPASSWD_FILE})
        if (!account::canReadKeyedLines(path)) return false;
    return true;
}

std::string userConfHead(long currentUid)
{
    // The index line then the comment line. DumpedFiles::read checks for both before it splits the
    // user file, so a full dump and a patched dump must start the file the same way.
    return account::indexLine(kUidIndexTag, currentUid) + "\n" + kUserConfComment + "\n";
}

UserTexts formatUserFiles(const std::vector<UserFileLines> &users, long currentUid)
{
    UserTexts texts;
    texts.userConf = userConfHead(currentUid);
    for (const UserFileLines &user : users) {
        texts.passwd += user.passwd + "\n";
        // A user without a shadow, user or SMB line gets nothing in that file; every user gets a
        // passwd line.
        if (user.shadow) texts.shadow += *user.shadow + "\n";
        if (user.userConf) texts.userConf += *user.userConf + "\n";
        if (user.smb) texts.smb += *user.smb + "\n";
    }
    return texts;
}

namespace {

// Writes the four files, each given as its pieces in the order of kUserFiles.
bool writeInOrder(const std::vector<std::string_view> *const (&inOrder)[4])
{
    account::FileSetWriter files(kUserFileSet);
    if (!files.begin()) return false;
    // Index i follows kUserFiles: 0 is smb, 1 shadow, 2 passwd, 3 user conf. Any failed write
    // returns before commit.
    for (size_t i = 0; i < 4; ++i)
        for (const std::string_view piece : *inOrder[i])
            if (!files.write(i, piece)) return false;
    return files.commit();
}

}  // namespace

bool writeUserFiles(const UserTexts &texts)
{
    // Each whole text becomes a single piece.
    const std::vector<std::string_view> smb{texts.smb}, shadow{texts.shadow}, passwd{texts.passwd}, userConf{texts.userConf};
    const std::vector<std::string_view> *const inOrder[] = {&smb, &shadow, &passwd, &userConf};
    return writeInOrder(inOrder);
}

bool writeUserFiles(const UserPieces &files)
{
    const std::vector<std::string_view> *const inOrder[] = {&files.smb.pieces(), &files.shadow.pieces(),
                                                           &files.passwd.pieces(), &files.userConf.pieces()};
    return writeInOrder(inOrder);
}

int settleUserFiles()
{
    // Returns -1 only when the set is unsettled and settling it fails. A settled set gives 0
    // without any files being touched.
    return account::fileSetUnsettled(kUserFileSet) && account::settleFileSet(kUserFileSet) < 0 ? -1 : 0;
}

}  // namespace zolt::user
