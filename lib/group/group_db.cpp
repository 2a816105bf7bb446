// The group cache set: its files, life cycle, build from "/etc/group" and "/etc/group_desc"
// and dump back.
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/lock.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "group/group_file_patch.h"
#include "group/group_set_layout.h"
#include "account/account_file.h"
#include "account/file_set_commit.h"
#include "account/cache_value.h"
#include "account/domain_accounts.h"
#include "account/dump_notes.h"
#include "account/one_id_each.h"
#include "user/user_lines.h"

namespace zolt::group {

namespace {

// Adapts ZOLTGroupDBBuild to the untyped build hook that kSpec carries.
int buildSet(void *set) { return ZOLTGroupDBBuild(static_cast<ZOLTGROUPDB *>(set)); }

// Each entry ties a handle field of ZOLTGROUPDB, found by its offset, to a file-name suffix and to
// the text file named with it. The boolean fields are read by the bdb code.
constexpr bdb::CacheFileSpec kFiles[] = {
    {offsetof(ZOLTGROUPDB, pGRPName), ".name.0942", false, false, ZOLT_GROUP_FILE, true},
    {offsetof(ZOLTGROUPDB, pGRPGID), ".id.0942", true, false, ZOLT_GROUP_FILE, false},
    {offsetof(ZOLTGROUPDB, pGRPDesc), ".desc.0942", false, false, ZOLT_GROUP_DESC_FILE, true},
};

// "/etc/group" and "/etc/group_desc" in the order they are replaced; new versions under
// the names a dump has always used.
constexpr account::FileSetMember kGroupFiles[] = {
    {ZOLT_GROUP_FILE, "_tmp", FileRewrite::kProcessDefaultMode},
    {ZOLT_GROUP_DESC_FILE, ".tmp", FileRewrite::kProcessDefaultMode},
};
// The commit path that the group files' set writer and settler share.
const account::FileSetLayout kGroupFileSet{"/etc/zolt_group_dump.commit", kGroupFiles};

// The settle hook in kSpec. It settles the group files only when fileSetUnsettled reports an
// unfinished replacement, and returns -1 only when that settling fails.
int settleGroupFiles()
{
    return account::fileSetUnsettled(kGroupFileSet) && account::settleFileSet(kGroupFileSet) < 0 ? -1 : 0;
}

// Every C entry point below passes this one spec to the bdb helpers.
const bdb::CacheSetSpec kSpec{ZOLT_GROUP_DB_PREFIX,
                              ZOLT_GROUP_DB_TMP_PREFIX,
                              "/tmp/lock/.db.group.rebuild",
                              sizeof(ZOLTGROUPDB),
                              kFiles,
                              buildSet,
                              "ZOLTGroupDBRebuild",
                              "ZOLTGroupDBOpenFile",
                              SLIB_LOCK_GR,
                              settleGroupFiles};

// A set counts as open only when all three handles are set. Both build and dump refuse a set that
// is not open.
bool setOpen(const ZOLTGROUPDB *db) { return db && db->pGRPName && db->pGRPGID && db->pGRPDesc; }

// Returns the gid carried by the first kGidIndexTag line of /etc/group. It returns -1 when the
// file cannot be opened or has no such line.
long readIndexGid()
{
    UniqueFile in(fopen(ZOLT_GROUP_FILE, "re"));
    if (!in) return -1;
    LineReader reader(in.get());
    long value;
    while (reader.next())
        if (account::parseIndexLine(reader.line(), kGidIndexTag, value)) return value;
    return -1;
}

// Stores the groups of "/etc/group", their members canonicalised against the user set.
bool buildGroups(ZOLTGROUPDB *db, const std::vector<account::KeyedLine> &lines)
{
    // The user set stays open for the whole loop and is closed on every path. The members buffer
    // and its size are handed back to each ZOLTUserGetValidUserList2 call and freed once at the
    // end.
    ZOLTUSERDB *users = ZOLTUserDBOpen();
    if (!users) return ZOLT_FAIL(false, SLIB_E_OPEN, "ZOLTUserDBOpen failed");
    bool ok = true;
    char *members = nullptr;
    unsigned cbMembers = 0;
    for (const account::KeyedLine &entry : lines) {
        const auto fields = account::splitFields(entry.line);
        long gid;
        // The first malformed line stops the build. A group line needs exactly four fields, with
        // the gid third and the members fourth.
        if (fields.size() != 4) {
            ok = ZOLT_FAIL(false, SLIB_E_FORMAT, "%s: line of %s has %zu fields", ZOLT_GROUP_FILE, entry.key.c_str(), fields.size());
            break;
        }
        if (!account::parseDecimal(fields[2], gid)) {
            ok = ZOLT_FAIL(false, SLIB_E_FORMAT, "%s: gid of %s is not a number", ZOLT_GROUP_FILE, entry.key.c_str());
            break;
        }
        const std::string memberText(fields[3]);
        if (ZOLTUserGetValidUserList2(memberText.c_str(), &members, &cbMembers, nullptr, users) != 0) {
            ok = ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTUserGetValidUserList2() failed! zolterr=0x%04X", SLIBErrorGet());
            break;
        }
        // The stored line keeps the first three fields as read but replaces the member list with
        // the one returned for the user set.
        const std::string value = std::string(fields[0]) + ":" + std::string(fields[1]) + ":" + std::string(fields[2]) + ":" + members;
        // Each group gets two records: name to line in the name file, and zero-padded gid to name
        // in the gid file.
        if (!account::setText(db->pGRPName, entry.key, value) || !account::setText(db->pGRPGID, gidKey(gid), entry.key)) {
            ok = ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
            break;
        }
    }
    free(members);
    ZOLTUserDBClose(users);
    return ok;
}

// An index gid inside the free range is kept. Otherwise the number of the last gid key is used;
// for example, no index line (-1) and a last key of "001025" give 1025.
bool storeCurrentGid(ZOLTGROUPDB *db, long indexGid)
{
    long current = indexGid;
    if (current < ZOLT_GID_FIRST_FREE || current > ZOLT_GID_LAST_FREE) {
        std::string last;
        if (!account::lastKey(db->pGRPGID, last)) return ZOLT_FAIL(false, SLIB_E_DBGET, "no gid record for the next gid");
        current = strtol(last.c_str(), nullptr, 10);
    }
    if (!account::setInt(db->pGRPGID, kCurrentGidKey, static_cast<int32_t>(current)))
        return ZOLT_FAIL(false, SLIB_E_DBPUT, "storing #CURRENT_GID failed");
    return true;
}

// The order of steps matters. The groups go in first, so markOneIdEach and storeCurrentGid find
// gid records. A domain-group failure is only logged and reported. The sync times are stored last,
// after every step has succeeded.
int build(ZOLTGROUPDB *db)
{
    if (!setOpen(db)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBBuild: set not open");
    std::vector<account::KeyedLine> groups, descs;
    if (!account::readKeyedLines(ZOLT_GROUP_FILE, 3, groups, 129) || !buildGroups(db, groups)) return -1;
    if (!account::markOneIdEach(db->pGRPGID))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    if (!storeCurrentGid(db, readIndexGid())) return -1;
    if (!account::buildDomainAccounts(db->pGRPName, ZOLT_DOMAIN_GROUP_FILE, ":x:-1:", 256, "domain group build nothing")) {
        ZOLT_LOG_ERR("GroupDBDomainBuild() failed! zolterr=0x%04X", SLIBErrorGet());
        account::reportDomainBuildFailure();
    }
    if (!account::readKeyedLines(ZOLT_GROUP_DESC_FILE, 1, descs, 129)) return -1;
    for (const account::KeyedLine &entry : descs)
        if (!account::setText(db->pGRPDesc, entry.key, entry.line))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return bdb::storeSyncTimes(kSpec, db);
}

// Composes both files, either patched or in full. It checks that the sources are unchanged,
// commits both files as one set, and only then records the dumped versions, clears the changed
// keys and stores the sync times.
int dump(ZOLTGROUPDB *db)
{
    if (!setOpen(db)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTGroupDBDump: set not open");
    int32_t current;
    if (!account::getInt(db->pGRPGID, kCurrentGidKey, current))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "reading #CURRENT_GID failed, zolterr=0x%04X", SLIBErrorGet());
    std::vector<std::string> changed;
    if (!account::changedKeys(db->pGRPName, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "group walk failed, zolterr=0x%04X", SLIBErrorGet());
    // Only the lines of the groups changed since the last dump are made afresh when the
    // files on disk are provably what that dump wrote, else every line.
    std::optional<GroupTexts> patched = patchGroupFiles(db, changed, current);
    GroupTexts texts;
    if (patched) texts = std::move(*patched);
    else if (!fullGroupFiles(db, current, texts)) return -1;
    // The check runs after the texts are composed and before anything is written.
    if (!account::sourcesUnchanged(kSpec, db)) return -1;
    account::FileSetWriter files(kGroupFileSet);
    if (!files.begin() || !files.write(0, texts.group) || !files.write(1, texts.desc) || !files.commit()) return -1;
    // The notes and the versions written reach the set with the sync times, which vouch
    // for them.
    const char *const written[] = {ZOLT_GROUP_FILE, ZOLT_GROUP_DESC_FILE};
    // The changed keys are forgotten only after the commit. A failed write leaves them recorded,
    // so the next dump makes those lines again.
    if (!account::storeDumpedVersions(db->pGRPName, written) || !account::forgetChanges(db->pGRPName, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    if (bdb::storeSyncTimes(kSpec, db) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "GroupDbConfSyncTimeSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace

// Writes the index line, then one line per name in gid-record order. Names holding a backslash are
// skipped, and so are names already written, since several gid records can name one group. A
// description line is added when the group has one.
bool fullGroupFiles(ZOLTGROUPDB *db, long current, GroupTexts &texts)
{
    texts.group = account::indexLine(kGidIndexTag, current) + "\n";
    texts.desc.clear();
    std::set<std::string> written;
    bool missing = false;
    const bool walked = account::walk(db->pGRPGID, true, [&](std::string_view, std::string_view name) {
        const std::string key(name);
        if (key.find('\\') != std::string::npos || !written.insert(key).second) return true;
        std::string line;
        if (!account::getText(db->pGRPName, key, line)) {
            // ZOLT_FAIL returns true here, so missing is set, and the false result stops the walk.
            missing = ZOLT_FAIL(true, SLIB_E_NOTFOUND, "SzSLIBSzHashGetValue(%s) failed", key.c_str());
            return false;
        }
        texts.group += line + "\n";
        if (account::getText(db->pGRPDesc, key, line)) texts.desc += line + "\n";
        return true;
    });
    // missing is tested first, so its SLIB_E_NOTFOUND code is not replaced by the walk-failure
    // report.
    if (missing) return false;
    if (!walked) return ZOLT_FAIL(false, SLIBErrorGet(), "group walk failed, zolterr=0x%04X", SLIBErrorGet());
    return true;
}

const bdb::CacheSetSpec &groupSetSpec() { return kSpec; }

// Zero-pads the gid to six digits, for example 42 becomes "000042". Keys of gids below one million
// therefore sort in numeric order.
std::string gidKey(long gid)
{
    char key[32];
    snprintf(key, sizeof key, "%06ld", gid);
    return key;
}

}  // namespace zolt::group

using namespace zolt;
using zolt::group::groupSetSpec;

// Opens the live set. The boundary's failure value is null.
extern "C" ZOLTGROUPDB *ZOLTGroupDBOpen(void)
{
    return ZOLT_C_BOUNDARY(static_cast<ZOLTGROUPDB *>(nullptr),
                           [&] { return static_cast<ZOLTGROUPDB *>(bdb::openLiveSet(groupSetSpec())); });
}

// Close is not wrapped in ZOLT_C_BOUNDARY.
extern "C" void ZOLTGroupDBClose(ZOLTGROUPDB *pGroupDb) { bdb::closeSet(groupSetSpec(), pGroupDb); }

// Opens the set whose files start with szPrefix and stores it in *ppGroupDb.
extern "C" int ZOLTGroupDBOpenFile(ZOLTGROUPDB **ppGroupDb, const char *szPrefix)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::openSetAt(groupSetSpec(), szPrefix, ppGroupDb); });
}

// Checks the set at *ppGroupDb and rebuilds it through the spec when needed.
extern "C" int ZOLTGroupDBCheckAndRebuild(ZOLTGROUPDB **ppGroupDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::checkAndRebuildSet(groupSetSpec(), ppGroupDb); });
}

// Rebuilds through the spec, whose build hook ends in ZOLTGroupDBBuild.
extern "C" int ZOLTGroupDBRebuild(void)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::rebuildSet(groupSetSpec()); });
}

extern "C" int ZOLTGroupDBBuild(ZOLTGROUPDB *pGroupDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::group::build(pGroupDb); });
}

// Each stream given is flushed before the sync times are stored, so buffered data reaches the file
// first. Either stream may be null.
extern "C" int GroupDbConfSyncTimeSet(ZOLTGROUPDB *pGroupDb, FILE *pGroupFile, FILE *pDescFile)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        // Streams given are the new files just put in place: their times are the files' own.
        if ((pGroupFile && fflush(pGroupFile) != 0) || (pDescFile && fflush(pDescFile) != 0))
            return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "fflush() failed");
        return bdb::storeSyncTimes(groupSetSpec(), pGroupDb);
    });
}

// Both the patched and the full dump paths run in dump.
extern "C" int ZOLTGroupDBDump(ZOLTGROUPDB *pGroupDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::group::dump(pGroupDb); });
}
