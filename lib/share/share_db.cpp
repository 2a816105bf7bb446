// The share cache: its life cycle, the build from the SMB configuration and the dump back.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <zolt/group.h>
#include <zolt/lock.h>
#include <zolt/section_file.h>
#include <zolt/share.h>
#include <zolt/str.h>
#include <zolt/sz_hash.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "share/share_record.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "share/dumped_sections.h"
#include "share/share_conf.h"

namespace zolt::share {

namespace {

// Opens the configuration close-on-exec ("e") and builds the set passed in as set from it; a
// failed open gives -1 with SLIB_E_OPEN.
int buildSet(void *set)
{
    UniqueFile conf(fopen(ZOLT_SMB_CONF, "re"));
    if (!conf) return ZOLT_FAIL_ERRNO(-1, SLIB_E_OPEN, "fopen(%s) failed", ZOLT_SMB_CONF);
    return ZOLTShareDBBuild(conf.get(), static_cast<ZOLTSHAREDB *>(set));
}

constexpr bdb::CacheFileSpec kFiles[] = {{offsetof(ZOLTSHAREDB, pDb), "", false, false, ZOLT_SMB_CONF, true}};
// Describes the share set to the generic cache code: its live and temporary store paths, a rebuild
// lock file, the handle's size, the one file above tied to ZOLT_SMB_CONF, buildSet as the builder,
// and the SMB lock.
const bdb::CacheSetSpec kSpec{ZOLT_SHARE_DB_PATH, ZOLT_SHARE_DB_TMP_PATH, "/tmp/lock/.db.zoltshare.rebuild",
                              sizeof(ZOLTSHAREDB), kFiles, buildSet, "ZOLTShareDBRebuild", "ZOLTShareDBOpenFile",
                              SLIB_LOCK_SMB};

std::string trimmed(std::string_view line)
{
    // out is one byte longer than the line, so the trimmed copy always has room for its
    // terminator; when trimming fails, the line comes back untrimmed.
    std::string text(line), out(text.size() + 1, '\0');
    if (SLIBStrTrimSpace(text.data(), out.data()) < 0) return text;
    out.resize(strlen(out.c_str()));
    return out;
}

// One section as read: its name, trimmed lines and (for a share) keys.
struct Section {
    std::string name;
    // Set from reservedSection; such a section collects no keys and is stored only as its lines.
    bool reserved = false;
    bool broken = false;  // a line that is neither a key, a comment nor blank
    std::vector<std::string> lines;
    // Keys and values are trimmed on both sides; a key given twice keeps its last value.
    std::map<std::string, std::string> keys;
};

// The canonical form of an access list, empty when missing or unusable.
std::string canonical(const std::map<std::string, std::string> &keys, const char *key, int index, ZOLTGROUPDB *groups,
                      ZOLTUSERDB *users)
{
    const auto it = keys.find(key);
    char *buf = nullptr;
    unsigned cb = 0;
    std::string out;
    // A missing key is logged like a list the user and group sets cannot resolve; both give an
    // empty list, and buf is freed in either case.
    if (it != keys.end() && ZOLTUserGetValidUserList2(it->second.c_str(), &buf, &cb, groups, users) == 0) out = buf;
    else zolt::logf(LOG_NOTICE, "%s:%d ZOLTUserGetValidUserList2 error. sz[%d]=[%s]", __FILE_NAME__, __LINE__, index,
                    it == keys.end() ? "" : it->second.c_str());
    free(buf);
    return out;
}

bool listHas(const std::string &list, const char *entry)
{
    // Each item is copied so strcasecmp gets a terminated string; the match ignores case, so
    // "@USERS" counts as "@users".
    for (std::string_view item : account::splitFields(list, ','))
        if (strcasecmp(std::string(item).c_str(), entry) == 0) return true;
    return false;
}

const char *keyOr(const std::map<std::string, std::string> &keys, const char *key, const char *fallback)
{
    const auto it = keys.find(key);
    // The pointer is into the map's own string and stays valid only while keys is unchanged.
    return it == keys.end() ? fallback : it->second.c_str();
}

// Turns the keys of a share section into a stored share; false when it cannot be one.
bool storeShare(ZOLTSHAREDB *db, const Section &section, ZOLTGROUPDB *groups, ZOLTUSERDB *users)
{
    const std::string deny = canonical(section.keys, "invalid users", 0, groups, users);
    const std::string write = canonical(section.keys, "write list", 1, groups, users);
    const std::string read = canonical(section.keys, "read list", 2, groups, users);
    int type;
    // "@users" is looked for in the deny list first, then in the write list and the read list, so
    // a deny entry wins; only when none holds it do the guest ok and writeable keys decide.
    if (listHas(deny, "@users")) type = ZOLT_SHARE_NO_GUEST;
    else if (listHas(write, "@users")) type = ZOLT_SHARE_GUEST_WRITE;
    else if (listHas(read, "@users")) type = ZOLT_SHARE_GUEST_READ;
    else {
        const char *guest = keyOr(section.keys, "guest ok", nullptr), *writeable = keyOr(section.keys, "writeable", nullptr);
        type = ShareFTypeGetFromConf(guest, writeable);
        if (type < 0) {
            ZOLT_LOG_ERR("errno=%d unknown error!! guest ok = %s, writeable = %s", 0, guest ? guest : "NULL",
                         writeable ? writeable : "NULL");
            // An unknown combination is logged and stored as guest read.
            type = ZOLT_SHARE_GUEST_READ;
        }
    }
    ZOLTSHARE share{};
    // share only points into section and the local lists, so it is good only until this function
    // returns; the casts are needed because its fields are not const.
    share.szName = const_cast<char *>(section.name.c_str());
    share.szComment = const_cast<char *>(keyOr(section.keys, "comment", ""));
    share.szPath = const_cast<char *>(keyOr(section.keys, "path", ""));
    share.szInvalidUsers = const_cast<char *>(deny.c_str());
    share.szWriteList = const_cast<char *>(write.c_str());
    share.szReadList = const_cast<char *>(read.c_str());
    share.iFType = type;
    // Only the exact value "no" hides a share; a missing key leaves it browseable.
    share.iBrowseable = strcmp(keyOr(section.keys, "browseable", ""), "no") == 0 ? 0 : 1;
    // Bits 1, 2 and 4 are set only by an exact "yes"; list and download both "yes" give 5, the
    // same bits shareSection reads back.
    share.iFTPFlags = (strcmp(keyOr(section.keys, "ftp disable list", ""), "yes") == 0 ? 1 : 0) |
                      (strcmp(keyOr(section.keys, "ftp disable modify", ""), "yes") == 0 ? 2 : 0) |
                      (strcmp(keyOr(section.keys, "ftp disable download", ""), "yes") == 0 ? 4 : 0);
    return storeReadShare(db, &share) == 0;
}

// Stores a section as its name and lines, written back as they were read.
bool storeVerbatim(ZOLTSHAREDB *db, const Section &section)
{
    // Item 0 is the name and the lines follow it, the layout keptSection unpacks.
    SzListOwner list(PslSLIBSzListAlloc(1024));
    if (!list || SLIBSzListPush(list.addr(), section.name.c_str()) < 0) return false;
    for (const std::string &line : section.lines)
        if (SLIBSzListPush(list.addr(), line.c_str()) < 0) return false;
    return ZOLTListDBSet(db->pDb, section.name.c_str(), list.get()) == 0;
}

void storeSection(ZOLTSHAREDB *db, const Section &section, ZOLTGROUPDB *groups, ZOLTUSERDB *users)
{
    // The Section in place before the first header has no name and stores nothing.
    if (section.name.empty()) return;
    bool stored;
    // A share needs at least one key, no broken line and a successful store; otherwise it is kept
    // verbatim, so no section of the file is lost.
    if (section.reserved) {
        stored = storeVerbatim(db, section);
    } else if (!section.broken && !section.keys.empty() && storeShare(db, section, groups, users)) {
        stored = true;
    } else {
        ZOLT_LOG_ERR("section [%s] kept as it was: it cannot be held as a share, zolterr=0x%04X", section.name.c_str(), SLIBErrorGet());
        stored = storeVerbatim(db, section);
    }
    // A failed store is logged, but the build goes on with the next section.
    if (!stored) ZOLT_LOG_ERR("ShareDBSetOne() failed! zolterr=0x%04X", SLIBErrorGet());
}

int build(FILE *conf, ZOLTSHAREDB *db)
{
    if (!conf || !db || !db->pDb) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBBuild: bad parameters");
    ZOLTGROUPDB *groups = ZOLTGroupDBOpen();
    ZOLTUSERDB *users = ZOLTUserDBOpen();
    // Both handles are passed to their close calls when either open failed.
    if (!groups || !users) {
        ZOLTGroupDBClose(groups);
        ZOLTUserDBClose(users);
        return ZOLT_FAIL(-1, SLIB_E_OPEN, "opening the user and group sets failed");
    }
    LineReader reader(conf);
    Section section;
    while (reader.next()) {
        std::string_view line = reader.line();
        // The line end is removed before the header test and the trimming.
        if (reader.hasNewline()) line.remove_suffix(1);
        const std::string raw(line);
        // A header ends the previous section, which is stored before the new one starts; the name
        // lies between the first character and the last ']', so "[data]" gives close 5 and the
        // name "data".
        if (SLIBFileIsSectionLine(raw.c_str(), static_cast<int>(raw.size())) == 1) {
            storeSection(db, section, groups, users);
            section = Section();
            const size_t close = raw.rfind(']');
            section.name = raw.substr(1, close - 1);
            section.reserved = reservedSection(section.name);
            continue;
        }
        // Lines before the first header belong to no section and are skipped.
        if (section.name.empty()) continue;
        const std::string text = trimmed(raw);
        if (text.empty()) continue;
        section.lines.push_back(text);
        // Comments are kept among the lines but give no key; a line without '=', or one starting
        // with '=', marks the section broken.
        if (section.reserved || text[0] == '#' || text[0] == ';') continue;
        const size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            section.broken = true;
            continue;
        }
        section.keys[trimmed(text.substr(0, eq))] = trimmed(text.substr(eq + 1));
    }
    // The last section has no header after it, so it is stored after the loop.
    storeSection(db, section, groups, users);
    ZOLTGroupDBClose(groups);
    ZOLTUserDBClose(users);
    // A read error is reported only after the sections read so far have been stored; the sync
    // times are stored only after a full read.
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "Fail to read the end of the file.");
    return bdb::storeSyncTimes(kSpec, db) == 0 ? 0 : -1;
}

std::string removeSameUsers(const std::string &list)
{
    // Names go in as hash keys, so duplicates collapse and empty items are dropped; the output
    // follows the hash's enumeration order, not the input order.
    SzHashOwner hash(PshSLIBSzHashAlloc(1024));
    SzListOwner keys(PslSLIBSzListAlloc(1024));
    if (!hash || !keys) throw std::bad_alloc();
    for (std::string_view name : account::splitFields(list, ','))
        if (!name.empty() && SLIBSzHashSetValue(hash.addr(), std::string(name).c_str(), "") < 0) throw std::bad_alloc();
    const int n = SLIBSzHashEnumKey(hash.get(), keys.addr());
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (!out.empty()) out += ",";
        out += SzSLIBSzListGet(keys.get(), i);
    }
    return out;
}

std::string listLine(const char *key, const std::string &list)
{
    // "nobody" wraps the list on both sides: "a,b" gives "\tkey=nobody,a,b,nobody\n" and an empty
    // list gives "\tkey=nobody,nobody\n".
    return std::string("\t") + key + "=nobody," + list + (list.empty() ? "" : ",") + "nobody\n";
}

std::string shareSection(const ZOLTSHARE &share)
{
    char guest[4], writeable[4];
    // The guest ok and writeable values are filled into the 4-byte buffers; a failure throws.
    if (ShareFTypeSetToConf(share.iFType, guest, sizeof guest, writeable, sizeof writeable) != 0)
        throw std::runtime_error("ShareFTypeSetToConf() failed");
    auto yes = [](bool on) { return on ? "yes" : "no"; };
    // The line order is what DumpedSections::accessLists expects: invalid users second, and read
    // list, write list and writeable as the last three lines.
    std::string text = "[" + std::string(share.szName) + "]\n";
    text += listLine("invalid users", share.szInvalidUsers);
    // valid users is the union of the read and write lists, without repeats.
    text += listLine("valid users", removeSameUsers(std::string(share.szReadList) + "," + share.szWriteList));
    text += "\tcomment=\"" + std::string(share.szComment) + "\"\n";
    text += "\tpath=" + std::string(share.szPath) + "\n";
    text += "\tguest ok=" + std::string(guest) + "\n";
    text += std::string("\tbrowseable=") + yes(share.iBrowseable) + "\n";
    text += std::string("\tftp disable list=") + yes(share.iFTPFlags & 1) + "\n";
    text += std::string("\tftp disable modify=") + yes(share.iFTPFlags & 2) + "\n";
    text += std::string("\tftp disable download=") + yes(share.iFTPFlags & 4) + "\n";
    text += listLine("read list", share.szReadList);
    text += listLine("write list", share.szWriteList);
    text += "\twriteable=" + std::string(writeable) + "\n";
    return text;
}

std::string keptSection(std::string_view packed)
{
    SzListOwner list(ZOLTListDBUnpack(packed.data(), static_cast<int>(packed.size())));
    if (!list) throw std::runtime_error("ZOLTListDBUnpack() failed");
    // Item 0 is the name; each later item becomes one tab-indented line.
    std::string text = "[" + std::string(SzSLIBSzListGet(list.get(), 0)) + "]\n";
    for (int i = 1; i < list->nItem; ++i) text += "\t" + std::string(SzSLIBSzListGet(list.get(), i)) + "\n";
    return text;
}

// Visits every record of the set but the control records ("#ZOLT@...") in key order, with
// its raw value (a packed share or list is not a string); stops when visit returns false.
// False when the walk failed.
template <typename Visit>
bool walkRecords(ZOLTSHAREDB *db, Visit visit)
{
    account::DbBuffer key, value;
    // The cursor starts at the first record.
    if (ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST) != 0) return false;
    for (bool first = true;; first = false) {
        // A failed get ends the walk; it counts as success only when the error is SLIB_E_DBEND,
        // the end of the records.
        if (ZOLTBDbCursorGet(db->pDb, 0, &key.data, &key.size, &value.data, &value.size) != 0)
            return SLIBErrorGet() == SLIB_E_DBEND;
        // After the first get the cursor is switched to NEXT, so the later gets advance.
        if (first && ZOLTBDbCursorSetType(db->pDb, BDB_CURSOR_NEXT) != 0) return false;
        const std::string_view k = key.text();
        // Keys starting with "#ZOLT@" are control records and never reach visit.
        if (k.rfind("#ZOLT@", 0) == 0) continue;
        // A false from visit stops the walk but still counts as walked; callers keep their own
        // flag for why they stopped.
        if (!visit(k, std::string_view(static_cast<const char *>(value.data), value.size))) return true;
    }
}

// Kept sections have keys that start with "#"; the control records also start with "#", but
// walkRecords has already filtered them out.
bool isKept(std::string_view key) { return !key.empty() && key[0] == '#'; }

}  // namespace

// The configuration formatted from every record.
bool fullConf(ZOLTSHAREDB *db, std::string &text)
{
    // One share buffer serves every unpackShare call and is freed once after the walk.
    ZOLTSHARE *share = nullptr;
    bool failed = false;
    const bool walked = walkRecords(db, [&](std::string_view k, std::string_view v) {
        if (isKept(k)) text += keptSection(v);
        else if (unpackShare(v, &share)) text += shareSection(*share);
        else failed = true;
        // The first record that cannot be unpacked stops the walk and makes the result false.
        return !failed;
    });
    free(share);
    return walked && !failed;
}

namespace {

// The head of the key order: the kept sections and the control records, whose keys start
// with "#" (a share's name cannot sort before them). The shares after it are the bulk.
bool inHead(std::string_view key) { return key.empty() || static_cast<unsigned char>(key[0]) <= '#'; }

// Appends the sections of the shares after the head: the dumped ones copied in runs, found
// by binary search, and those of the changed shares (keys, ascending) formatted from their
// records where these still exist. False when the file or a record cannot be used.
bool appendTail(ZOLTSHAREDB *db, DumpedSections &dumped, const std::vector<std::string_view> &keys, std::string &text,
                ZOLTSHARE *&share)
{
    // Starts where the head walk left off, past any sections of changed shares there.
    size_t from = dumped.position();
    for (std::string_view key : keys) {
        size_t at;
        // With file sections A, B, C, D and changed key C, lowerBound gives 2, so A and B are
        // copied, the old C is skipped, and C is formatted from its record; D is copied after the
        // loop.
        if (!dumped.lowerBound(from, key, at)) return false;
        text += dumped.textOf(from, at);
        // The old section of a changed share is skipped; a new share has none, so at stays on the
        // following section and the new section goes before it.
        if (dumped.hasKey(at, key)) ++at;
        from = at;
        const int found = shareByKey(db, key, &share);
        if (found < 0) return false;
        // When shareByKey gives 0, nothing is written, and only the skip of the old section takes
        // effect.
        if (found == 1) text += shareSection(*share);
    }
    text += dumped.textOf(from, dumped.size());
    return true;
}

// The file stands in key order and differs from the set only in the changed shares, so
// only the head of the set is walked (its kept sections are compared with the file); the
// rest is merged by key.
bool patchSections(ZOLTSHAREDB *db, const std::vector<std::string> &changed, DumpedSections &dumped, std::string &text)
{
    // Room for the whole old file plus some growth, so appending rarely reallocates.
    text.reserve(dumped.textOf(0, dumped.size()).size() + 4096);
    ZOLTSHARE *share = nullptr;
    bool fits = true;
    const bool walked = walkRecords(db, [&](std::string_view k, std::string_view v) {
        // The first key past the head ends the walk; appendTail merges those shares instead.
        if (!inHead(k)) return false;
        if (isKept(k)) {
            const std::string section = keptSection(v);
            // A kept section must match the file's next section byte for byte; the freshly made
            // text is appended either way, and a mismatch stops the walk with fits false.
            fits = dumped.takeKept(section);
            text += section;
        } else if (std::find(changed.begin(), changed.end(), k) != changed.end()) {
            fits = unpackShare(v, &share);
            if (fits) text += shareSection(*share);
        } else if (const auto section = dumped.takeShare(k)) {
            // Reached only when takeShare found this unchanged share as the file's next section,
            // after any changed ones.
            text += *section;
        } else {
            // An unchanged share that is not next in the file means the file does not line up with
            // the set.
            fits = false;
        }
        return fits;
    });
    std::vector<std::string_view> tail;
    for (const std::string &key : changed)
        if (!inHead(key)) tail.push_back(key);
    // appendTail needs the tail keys in ascending order, because its binary searches only move
    // forward from `from`.
    std::sort(tail.begin(), tail.end());
    // appendTail runs only when the head walk completed and every section there fitted.
    fits = walked && fits && appendTail(db, dumped, tail, text, share);
    free(share);
    return fits;
}

}  // namespace

// The configuration with the sections of the shares under changed formatted afresh and
// those of the others copied from the file the last dump wrote; false when that file
// cannot be used (the caller formats every section then).
bool patchedConf(ZOLTSHAREDB *db, const std::vector<std::string> &changed, std::string &text)
{
    DumpedSections dumped;
    // A file that cannot be read as the last dump's output makes this false before any patching.
    return dumped.read(db->pDb, changed) && patchSections(db, changed, dumped, text);
}

namespace {

int dump(ZOLTSHAREDB *db, DumpedSections *dumped)
{
    if (!db || !db->pDb) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBDump: bad parameters");
    std::vector<std::string> changed;
    // The keys noted as changed since the last dump are read first; both paths below use them.
    if (!account::changedKeys(db->pDb, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "share dump walk failed, zolterr=0x%04X", SLIBErrorGet());
    std::string text;
    // A caller's reading is rewound to use these keys; without one, patchedConf reads the file
    // itself.
    if (dumped) dumped->restart(changed);
    if (!(dumped ? patchSections(db, changed, *dumped, text) : patchedConf(db, changed, text))) {
        // Any failure of the patch falls back to formatting every section; the partial text is
        // dropped, and the patch's error code is set again before fullConf runs.
        const int code = SLIBErrorGet();
        text.clear();
        SLIBErrorSet(code);
        if (!fullConf(db, text))
            return ZOLT_FAIL(-1, SLIBErrorGet(), "share dump walk failed, zolterr=0x%04X", SLIBErrorGet());
    }
    // When account::sourcesUnchanged reports false, nothing is written and -1 is returned.
    if (!account::sourcesUnchanged(kSpec, db)) return -1;
    FileRewrite rewrite;
    if (!rewrite.begin(ZOLT_SMB_CONF, FileRewrite::Missing::CreateIfAbsent) || !rewrite.write(text) || !rewrite.commit())
        return ZOLT_FAIL(-1, SLIBErrorGet(), "writing %s failed", ZOLT_SMB_CONF);
    // The notes and the version written reach the set with the sync time, which vouches for
    // them.
    const char *const written[] = {ZOLT_SMB_CONF};
    // Only after the file is committed are its version and the cleared change notes stored, and
    // the sync time is stored last.
    if (!account::storeDumpedVersions(db->pDb, written) || !account::forgetChanges(db->pDb, changed))
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
    if (bdb::storeSyncTimes(kSpec, db) != 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ShareDbConfSyncTimeSet() failed! zolterr=0x%04X", SLIBErrorGet());
    return 0;
}

}  // namespace

int dumpShares(ZOLTSHAREDB *db, DumpedSections *dumped)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return dump(db, dumped); });
}

const bdb::CacheSetSpec &shareSetSpec() { return kSpec; }

}  // namespace zolt::share

using namespace zolt;

extern "C" ZOLTSHAREDB *ZOLTShareDBOpen(void)
{
    return ZOLT_C_BOUNDARY(static_cast<ZOLTSHAREDB *>(nullptr),
                           [&] { return static_cast<ZOLTSHAREDB *>(bdb::openLiveSet(share::shareSetSpec())); });
}

extern "C" int ZOLTShareDBOpenFile(ZOLTSHAREDB **ppShareDb, const char *szPath)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::openSetAt(share::shareSetSpec(), szPath, ppShareDb); });
}

extern "C" int ZOLTShareDBCheckAndRebuild(ZOLTSHAREDB **ppShareDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return bdb::checkAndRebuildSet(share::shareSetSpec(), ppShareDb); });
}

extern "C" void ZOLTShareDBClose(ZOLTSHAREDB *pShareDb) { bdb::closeSet(share::shareSetSpec(), pShareDb); }

extern "C" int ZOLTShareDBBuild(FILE *pConf, ZOLTSHAREDB *pShareDb)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return share::build(pConf, pShareDb); });
}

extern "C" int ShareDbConfSyncTimeSet(ZOLTSHAREDB *pShareDb, FILE *pConf)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        // A stream given is the new configuration just put in place: its time is the file's own.
        if (pConf && fflush(pConf) != 0) return ZOLT_FAIL_ERRNO(-1, SLIB_E_WRITE, "fflush() failed");
        return bdb::storeSyncTimes(share::shareSetSpec(), pShareDb);
    });
}

extern "C" int ZOLTShareDBUnPack(const void *pValue, int cbValue, ZOLTSHARE **ppShare)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        // cbValue must be positive; the value is read as exactly that many bytes.
        if (!pValue || cbValue <= 0 || !ppShare) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTShareDBUnPack: bad parameters");
        return share::unpackShare(std::string_view(static_cast<const char *>(pValue), static_cast<size_t>(cbValue)), ppShare)
                   ? 0
                   : -1;
    });
}

extern "C" int ZOLTShareDBDump(ZOLTSHAREDB *pShareDb)
{
    // No reading of the file is passed in, so dump reads and checks it itself.
    return share::dumpShares(pShareDb, nullptr);
}
