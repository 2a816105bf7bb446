/*
 * Records the users written by one call in a tab-separated follow-up file and replays the
 * follow-up steps from it. saveFollowups writes the whole list through FileRewrite with mode 0600,
 * loadFollowups reads it back, and clearFollowups removes the file. renameMapOf, followHomes and
 * followChrootList all take the same vector, so a list loaded after a crash drives the same steps
 * as a fresh one.
 */
#include "useradmin/followups.h"

#include <stdlib.h>
#include <unistd.h>

#include <zolt/ftp_chroot.h>
#include <zolt/key_value.h>

#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "useradmin/home_folder.h"

namespace zolt::useradmin {

const char *const kFollowupFile = "/etc/.zoltuser.follow";

// Each line has five fields: the old name (empty when not renamed), the new name, uid, gid and R
// or N. For example, "bob" renamed to "rob" with uid 1026 and gid 100 gives
// "bob\trob\t1026\t100\tR".
bool saveFollowups(const std::vector<WrittenUser> &users)
{
    std::string text;
    for (const WrittenUser &u : users)
        text += (u.renamed ? u.oldName : std::string()) + "\t" + u.newName + "\t" + std::to_string(u.uid) + "\t" +
                std::to_string(u.gid) + (u.renamed ? "\tR\n" : "\tN\n");
    FileRewrite file;
    file.setNewFileMode(0600);
    // The steps short-circuit, so the result is false as soon as begin, write or commit fails.
    return file.begin(kFollowupFile, FileRewrite::Missing::CreateIfAbsent) && file.write(text) && file.commit();
}

bool loadFollowups(std::vector<WrittenUser> &users)
{
    users.clear();
    UniqueFile in(fopen(kFollowupFile, "re"));
    if (!in) return false;
    LineReader reader(in.get());
    while (reader.next()) {
        std::string_view line = reader.line();
        // The newline is dropped so that the fifth field can compare equal to "R".
        if (reader.hasNewline()) line.remove_suffix(1);
        const auto f = account::splitFields(line, '\t');
        WrittenUser u;
        if (f.size() != 5 || f[1].empty() || !account::parseDecimal(f[2], u.uid) || !account::parseDecimal(f[3], u.gid))
            continue;  // a line cut short by a crash while the file was written is no user
        // Any fifth field other than "R" reads as not renamed.
        u.renamed = f[4] == "R";
        u.oldName = f[0];
        u.newName = f[1];
        users.push_back(u);
    }
    // True even when no line was valid; false only when the file could not be opened.
    return true;
}

void clearFollowups() { unlink(kFollowupFile); }

bool renameMapOf(const std::vector<WrittenUser> &users, SLIBSzHash **map)
{
    for (const WrittenUser &u : users) {
        // A name changed only in letter case still adds an entry, since it differs byte for byte.
        if (!u.renamed || u.oldName == u.newName) continue;
        std::string key;
        if (!account::upperKey(u.oldName, key)) return false;
        if (SLIBSzHashSetValue(map, key.c_str(), u.newName.c_str()) < 0) return false;
    }
    return true;
}

void followHomes(const std::vector<WrittenUser> &users)
{
    // The step runs only when userHomeEnable is "yes" in the info conf.
    if (SLIBFileCheckKeyValue(SLIB_ZOLTINFO_CONF, "userHomeEnable", "yes", 0) != 1) return;
    for (const WrittenUser &u : users) {
        if (u.renamed) {
            if (u.oldName != u.newName) moveHome(u.oldName.c_str(), u.newName.c_str());
        } else if (!makeHome(u.newName.c_str(), static_cast<uid_t>(u.uid), static_cast<gid_t>(u.gid))) {
            // A failed makeHome stops the loop, so later users get no home; moves are not checked.
            return;
        }
    }
}

int followChrootList(const std::vector<WrittenUser> &users)
{
    SzListOwner chroot(PslSLIBSzListAlloc(1024)), olds(PslSLIBSzListAlloc(1024)), news(PslSLIBSzListAlloc(1024));
    if (!chroot || !olds || !news) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "Failed to malloc list.");
    if (ZOLTFTPEnumChrootUser(chroot.addr()) < 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTFTPEnumChrootUser failed!! zolterr=0x%04X", SLIBErrorGet());
    for (const WrittenUser &u : users) {
        // Only renamed users already in the chroot list, found without regard to case, are carried
        // over.
        if (!u.renamed || u.oldName == u.newName || SLIBSzListCaseFind(chroot.get(), u.oldName.c_str()) < 0) continue;
        if (SLIBSzListPush(olds.addr(), u.oldName.c_str()) < 0 || SLIBSzListPush(news.addr(), u.newName.c_str()) < 0)
            return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBSzListPush failed!! zolterr=0x%04X", SLIBErrorGet());
    }
    // With nothing to carry over, the chroot list is left untouched.
    if (olds->nItem == 0 || news->nItem == 0) return 0;
    // The old names are deleted first, then the new names are added in one call.
    if (ZOLTFTPDeleteChrootUser(olds.get()) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTFTPDeleteChrootUser failed!! zolterr=0x%04X", SLIBErrorGet());
    if (ZOLTFTPAddChrootUser(news.get()) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTFTPAddChrootUser failed!! zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace zolt::useradmin
