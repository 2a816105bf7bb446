/*
 * Carries out the crash-safe replacement of an account file set. FileSetWriter writes and syncs
 * each member's new version, syncs their directories, then writes a commit record whose arrival
 * under its own name is the change; finishRenames then moves every new version over its target,
 * syncs the directories and removes the record. settleFileSet, run before a later writer begins,
 * finishes the renames a valid record names or removes new versions left without one. The record
 * is never parsed field by field: the text this layout would write is rebuilt and compared whole.
 */
#include "account/file_set_commit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "common/fail.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "account/account_file.h"

namespace zolt::account {

namespace {

constexpr std::string_view kRecordHead = "account file set commit 1";
constexpr std::string_view kRecordEnd = "end";
// The record itself is written under this suffix first, so a half-written record never stands
// under the record's own name.
constexpr const char *kRecordTempSuffix = ".tmp";

struct Rename {
    std::string from, to;
};

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // "/etc/passwd" gives "/etc", "/passwd" gives "/", "passwd" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A rename or removal is durable once its directory is synced.
void syncDirectory(const std::string &dir)
{
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed sync is only logged; the caller goes on.
    if (!fd || fsync(fd.get()) != 0) ZOLT_LOG_ERR("sync of directory %s: %m", dir.c_str());
}

// The renames a member set makes: each member's new version over its target (followed
// through a link in its last component, as the writer does).
std::vector<Rename> renamesOf(const FileSetLayout &layout)
{
    std::vector<Rename> renames;
    for (const FileSetMember &member : layout.members) {
        const std::string target = resolveLastLink(member.path);
        renames.push_back({target + member.tempSuffix, target});
    }
    return renames;
}

std::string recordText(const std::vector<Rename> &renames)
{
    std::string text = std::string(kRecordHead) + "\n";
    // One line per rename, from and target split by a tab, then the end line; a record cut short
    // lacks that line and does not compare equal.
    for (const Rename &r : renames) text += r.from + "\t" + r.to + "\n";
    return text + std::string(kRecordEnd) + "\n";
}

// The renames a commit record names, when it is a whole record of this set.
bool parseRecord(const FileSetLayout &layout, const std::string &text, std::vector<Rename> &renames)
{
    // Any text but the exact one this layout writes fails, a truncated or foreign record included;
    // renames is filled either way.
    renames = renamesOf(layout);
    return text == recordText(renames);
}

bool readRecord(const char *path, std::string &text, bool &missing)
{
    UniqueFile in = openRegularFile(path, O_RDONLY | O_NOFOLLOW, "r", &missing);
    // No file is not a failure: missing tells the caller there is no record.
    if (!in) return missing;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in.get())) > 0) text.append(buf, n);
    return !ferror(in.get()) || ZOLT_FAIL_ERRNO(false, SLIB_E_READ, "read of %s failed", path);
}

// Renames what is still to be renamed, in order, then removes the record. A new version
// that is no longer there was moved by the interrupted writer.
int finishRenames(const FileSetLayout &layout, const std::vector<Rename> &renames)
{
    std::set<std::string> dirs;
    for (const Rename &r : renames) {
        // ENOENT means the new version was moved already, so running the renames again after a
        // crash midway gives the same end state; any other failure stops here and leaves the
        // record for the next settle.
        if (rename(r.from.c_str(), r.to.c_str()) != 0 && errno != ENOENT) {
            zolt::logf(LOG_WARNING, "%s:%d rename %s file failed!", __FILE_NAME__, __LINE__, r.to.c_str());
            return ZOLT_FAIL_ERRNO(-1, SLIB_E_RENAME, "rename(%s, %s)", r.from.c_str(), r.to.c_str());
        }
        dirs.insert(directoryOf(r.to));
    }
    for (const std::string &dir : dirs) syncDirectory(dir);
    // The record goes only after every rename and directory sync, so a crash before this point
    // still finds it and finishes the change.
    if (unlink(layout.commitRecord) != 0 && errno != ENOENT)
        return ZOLT_FAIL_ERRNO(-1, SLIB_E_REMOVE, "remove %s file failed!", layout.commitRecord);
    syncDirectory(directoryOf(layout.commitRecord));
    return 1;
}

// Removes the new versions of a replacement that was never committed.
void discardUncommitted(const FileSetLayout &layout)
{
    for (const Rename &r : renamesOf(layout))
        if (unlink(r.from.c_str()) == 0) ZOLT_LOG_ERR("removed %s: an interrupted write that never took effect", r.from.c_str());
    // A half-written record is removed too; without its final name it never committed.
    unlink((std::string(layout.commitRecord) + kRecordTempSuffix).c_str());
}

bool exists(const std::string &path)
{
    struct stat st;
    // lstat counts a link whose target is gone as present.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool fileSetUnsettled(const FileSetLayout &layout)
{
    if (exists(layout.commitRecord) || exists(std::string(layout.commitRecord) + kRecordTempSuffix)) return true;
    for (const Rename &r : renamesOf(layout))
        if (exists(r.from)) return true;
    return false;
}

int settleFileSet(const FileSetLayout &layout)
{
    std::string text;
    bool missing = false;
    // Returns -1 on a read error; with no record the change never happened, so the targets keep
    // their old versions.
    if (!readRecord(layout.commitRecord, text, missing)) return -1;
    if (missing) {
        discardUncommitted(layout);
        return 0;
    }
    std::vector<Rename> renames;
    // Nothing is renamed for a record that does not match this layout.
    if (!parseRecord(layout, text, renames))
        return ZOLT_FAIL(-1, SLIB_E_FORMAT, "%s is not a commit record of this file set; left alone", layout.commitRecord);
    ZOLT_LOG_ERR("finishing the interrupted replacement that %s records", layout.commitRecord);
    return finishRenames(layout, renames);
}

bool FileSetWriter::begin()
{
    const int settled = settleFileSet(layout_);
    if (settled < 0) return false;
    // A finished change means the files changed after the caller read them, so writing from that
    // reading is refused.
    if (settled == 1)
        return ZOLT_FAIL(false, SLIB_E_WRITE, "an interrupted change of %s was finished first; not written over",
                         layout_.members[0].path);
    for (const FileSetMember &member : layout_.members) {
        auto file = std::make_unique<FileRewrite>();
        // Only members that ask for it get a forced mode, on the new file as on an existing one.
        if (member.forcedMode != FileRewrite::kProcessDefaultMode) {
            file->forceMode(member.forcedMode);
            file->setNewFileMode(member.forcedMode);
        }
        file->setTempSuffix(member.tempSuffix);
        if (!file->begin(member.path, FileRewrite::Missing::CreateIfAbsent))
            return ZOLT_FAIL(false, SLIB_E_OPEN, "fail to open file[%s]", member.path);
        files_.push_back(std::move(file));
    }
    return true;
}

bool FileSetWriter::write(size_t i, std::string_view text)
{
    return files_.at(i)->write(text) || ZOLT_FAIL(false, SLIB_E_WRITE, "write of %s failed", layout_.members[i].path);
}

bool FileSetWriter::commit()
{
    // Every new version must be synced before any record exists; on a failure all of them are
    // abandoned and no target changes.
    for (size_t i = 0; i < files_.size(); ++i)
        if (!files_[i]->finish()) {
            for (auto &file : files_) file->abandon();
            return ZOLT_FAIL_ERRNO(false, SLIB_E_WRITE, "fsync() of the new %s failed", layout_.members[i].path);
        }
    std::vector<Rename> renames;
    std::set<std::string> dirs;
    for (auto &file : files_) {
        auto [from, to] = file->detach();
        renames.push_back({from, to});
        dirs.insert(directoryOf(from));
    }
    // The new versions' names too must outlast a power cut before the record names them.
    for (const std::string &dir : dirs) syncDirectory(dir);
    // The change happens when the record arrives under its name, whole and synced.
    FileRewrite record;
    record.forceMode(0600);
    record.setNewFileMode(0600);
    record.setTempSuffix(kRecordTempSuffix);
    std::vector<Rename> expected = renamesOf(layout_);
    bool committed = false;
    // The detached renames must equal those renamesOf rebuilds from the layout, since
    // settleFileSet recognizes a record only by that rebuilt text.
    if (renames.size() == expected.size()) {
        bool same = true;
        for (size_t i = 0; i < renames.size(); ++i) same = same && renames[i].from == expected[i].from && renames[i].to == expected[i].to;
        committed = same && record.begin(layout_.commitRecord, FileRewrite::Missing::CreateIfAbsent) &&
                    record.write(recordText(renames)) && record.commit();
    }
    if (!committed) {
        // Without a record the new versions are removed and the targets stay as they were.
        for (const Rename &r : renames) unlink(r.from.c_str());
        return ZOLT_FAIL(false, SLIB_E_WRITE, "commit record %s could not be made", layout_.commitRecord);
    }
    // Past the record, a failed rename leaves the record in place for the next holder of the lock
    // to finish.
    return finishRenames(layout_, renames) == 1;
}

}  // namespace zolt::account
