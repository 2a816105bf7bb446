#include "group/group_file_patch.h"

#include <string_view>

#include <zolt/error.h>

#include "account/account_file.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "account/dump_order.h"
#include "account/dump_plan.h"
#include "group/group_set_layout.h"

namespace zolt::group {

namespace {

constexpr int kKeyBuffer = 129;

// One group's lines in the files as the last dump left them.
struct TextGroup {
    std::string_view line, desc;
    bool hasDesc = false;
};

// The files as the last dump wrote them, split into groups in the order written.
class DumpedFiles {
public:
    bool read(ZOLTGROUPDB *db)
    {
        const char *const paths[] = {ZOLT_GROUP_FILE, ZOLT_GROUP_DESC_FILE};
        if (!account::readDumpedFiles(db->pGRPName, paths, texts_)) return false;
        std::vector<std::string_view> lines;
        long gid;
        if (!account::splitLines(texts_[0], lines) || lines.empty() || !account::parseIndexLine(lines[0], kGidIndexTag, gid))
            return false;
        for (size_t i = 1; i < lines.size(); ++i) {
            groups_.push_back({lines[i], {}, false});
            names_.push_back(account::nameOf(lines[i]));
            lines_.push_back(lines[i]);
        }
        // The descriptions stand in the order of the groups, one at most per group.
        return account::layLines(texts_[1], names_, kKeyBuffer, [&](size_t i, std::string_view desc) {
            groups_[i].desc = desc;
            groups_[i].hasDesc = true;
        });
    }
    std::vector<TextGroup> &groups() { return groups_; }
    // Each group's name and line.
    const std::vector<std::string_view> &names() const { return names_; }
    const std::vector<std::string_view> &lines() const { return lines_; }
    size_t size(size_t i) const { return texts_[i].size(); }

private:
    std::vector<account::FileText> texts_;
    std::vector<TextGroup> groups_;
    std::vector<std::string_view> names_, lines_;
};

void appendLine(std::string &text, std::string_view line)
{
    text.append(line);
    text += '\n';
}

// Appends the lines from first to last of one text, the line end of last included.
void appendLines(std::string &text, std::string_view first, std::string_view last)
{
    text.append(first.data(), static_cast<size_t>(last.data() + last.size() + 1 - first.data()));
}

// Writes the groups in the order of the gid file, as the full dump does; false when the
// files do not line up with it.
class Patcher {
public:
    Patcher(ZOLTGROUPDB *db, const std::vector<std::string> &changed, DumpedFiles &files, GroupTexts &out)
        : db_(db), files_(files), groups_(files.groups()), changed_(changed), out_(out)
    {
        out_.group.reserve(files.size(0) + 1024);
        out_.desc.reserve(files.size(1) + 1024);
    }

    bool run(bool *walkedIds)
    {
        const auto steps =
            account::planDump(db_->pGRPGID, db_->pGRPName, files_.names(), files_.lines(), changed_, kKeyBuffer, gidKey);
        if (walkedIds) *walkedIds = !steps;
        if (steps)
            return account::followPlan(
                *steps, [&](size_t from, size_t to) { copyRun(from, to); },
                [&](std::string_view key) { return writeFromSet(key); });
        order_.emplace(changed_, files_.names(), kKeyBuffer);
        return order_->walk(
            db_->pGRPGID,
            [&](size_t at, std::string_view) {
                appendLine(out_.group, groups_[at].line);
                if (groups_[at].hasDesc) appendLine(out_.desc, groups_[at].desc);
            },
            [&](std::string_view key) { return writeFromSet(key); },
            // A group without its record fails the full dump, which the caller then runs.
            [](std::string_view) { return false; });
    }

private:
    // The lines of the groups [from, to) as the files hold them, one stretch of each file.
    void copyRun(size_t from, size_t to)
    {
        appendLines(out_.group, groups_[from].line, groups_[to - 1].line);
        size_t first, last;
        account::linesOfRun(from, to, [&](size_t i) { return groups_[i].hasDesc; }, first, last);
        if (first < last) appendLines(out_.desc, groups_[first].desc, groups_[last - 1].desc);
    }

    bool writeFromSet(std::string_view key)
    {
        std::string line;
        if (!account::getText(db_->pGRPName, key, line)) return false;
        if (order_) order_->taken(key);
        appendLine(out_.group, line);
        if (account::getText(db_->pGRPDesc, key, line)) appendLine(out_.desc, line);
        else if (SLIBErrorGet() != SLIB_E_NOTFOUND) return false;
        return true;
    }

    ZOLTGROUPDB *db_;
    const DumpedFiles &files_;
    std::vector<TextGroup> &groups_;
    const std::vector<std::string> &changed_;
    std::optional<account::DumpOrder> order_;  // when the gid file is walked
    GroupTexts &out_;
};

}  // namespace

std::optional<GroupTexts> patchGroupFiles(ZOLTGROUPDB *db, const std::vector<std::string> &changed, long currentGid,
                                          bool *walkedIds)
{
    const int code = SLIBErrorGet();
    DumpedFiles files;
    GroupTexts out;
    bool patched = files.read(db);
    if (patched) {
        out.group = account::indexLine(kGidIndexTag, currentGid) + "\n";
        patched = Patcher(db, changed, files, out).run(walkedIds);
    }
    SLIBErrorSet(code);
    if (!patched) return std::nullopt;
    return out;
}

}  // namespace zolt::group
