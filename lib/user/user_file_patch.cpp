#include "user/user_file_patch.h"

#include <memory>
#include <string_view>

#include <zolt/error.h>

#include "account/account_file.h"
#include "account/cache_value.h"
#include "account/dump_notes.h"
#include "account/dump_order.h"
#include "account/dump_plan.h"
#include "user/user_lines.h"
#include "user/user_set_layout.h"

namespace zolt::user {

namespace {

constexpr int kKeyBuffer = 493;

// One user's lines in the shadow, user and SMB password files as the last dump left them;
// no data where the user has none (a line is never empty: it starts with the name).
struct TextUser {
    std::string_view shadow, userConf, smb;
};

bool has(std::string_view line) { return line.data() != nullptr; }

// The files as the last dump wrote them, split into users in the order written.
class DumpedFiles {
public:
    bool read(ZOLTUSERDB *db)
    {
        std::vector<account::FileText> &texts = *texts_;
        if (!account::readDumpedFiles(db->pPWDName, kUserFilePaths, texts) || !account::splitLines(texts[0], passwd_))
            return false;
        // The user file starts with its index line and comment line.
        std::string_view userConf = texts[2];
        const size_t first = userConf.find('\n');
        const size_t second = first == std::string_view::npos ? first : userConf.find('\n', first + 1);
        long uid;
        if (second == std::string_view::npos || !account::parseIndexLine(userConf.substr(0, first), kUidIndexTag, uid) ||
            userConf.substr(first + 1, second - first - 1) != kUserConfComment)
            return false;
        userConf.remove_prefix(second + 1);
        users_.resize(passwd_.size());
        names_.reserve(passwd_.size());
        for (const std::string_view line : passwd_) names_.push_back(account::nameOf(line));
        return lay(texts[1], &TextUser::shadow) && lay(userConf, &TextUser::userConf) && lay(texts[3], &TextUser::smb);
    }
    std::vector<TextUser> &users() { return users_; }
    // Each user's name and passwd line.
    const std::vector<std::string_view> &names() const { return names_; }
    const std::vector<std::string_view> &passwd() const { return passwd_; }
    // The texts read, which the lines point into.
    std::shared_ptr<const std::vector<account::FileText>> texts() const { return texts_; }

private:
    // Gives each line of a file to its user: the files hold their lines in the same order
    // of users, each user one line at most.
    bool lay(std::string_view text, std::string_view TextUser::*line)
    {
        return account::layLines(text, names_, kKeyBuffer, [&](size_t i, std::string_view l) { users_[i].*line = l; });
    }

    std::shared_ptr<std::vector<account::FileText>> texts_ = std::make_shared<std::vector<account::FileText>>();
    std::vector<TextUser> users_;
    std::vector<std::string_view> names_, passwd_;
};

// Appends the lines from first to last of one text, the line end of last included.
void appendLines(account::PieceText &text, std::string_view first, std::string_view last)
{
    text.append(std::string_view(first.data(), static_cast<size_t>(last.data() + last.size() + 1 - first.data())));
}

// Writes the users in the order of the uid file, as the full dump does; false when the
// files do not line up with it.
class Patcher {
public:
    Patcher(ZOLTUSERDB *db, const std::vector<std::string> &changed, DumpedFiles &files, PatchedUserFiles &out)
        : db_(db), files_(files), users_(files.users()), changed_(changed), out_(out)
    {
    }

    bool run(bool *walkedIds)
    {
        const auto steps =
            account::planDump(db_->pPWDUID, db_->pPWDName, files_.names(), files_.passwd(), changed_, kKeyBuffer, uidKey);
        if (walkedIds) *walkedIds = !steps;
        if (steps)
            return account::followPlan(
                *steps, [&](size_t from, size_t to) { copyRun(from, to); },
                [&](std::string_view key) { return writeFromSet(key); });
        order_.emplace(changed_, files_.names(), kKeyBuffer);
        return order_->walk(
            db_->pPWDUID, [&](size_t at, std::string_view key) { writeFromText(at, key); },
            [&](std::string_view key) { return writeFromSet(key); },
            [&](std::string_view key) {
                // A user without a passwd record is passed over, as the full dump does; it
                // cannot be in the files then.
                std::string line;
                if (account::getText(db_->pPWDName, key, line) || SLIBErrorGet() != SLIB_E_NOTFOUND) return false;
                out_.missing.push_back({std::string(key), true});
                return true;
            });
    }

private:
    // The lines of the users [from, to) as the files hold them, one stretch of each file.
    void copyRun(size_t from, size_t to)
    {
        appendLines(out_.files.passwd, files_.passwd()[from], files_.passwd()[to - 1]);
        copyStretch(from, to, &TextUser::shadow, out_.files.shadow);
        copyStretch(from, to, &TextUser::userConf, out_.files.userConf);
        copyStretch(from, to, &TextUser::smb, out_.files.smb);
        for (size_t i = from; i < to; ++i)
            if (!has(users_[i].shadow)) out_.missing.push_back({keyOf(files_.names()[i]), false});
    }

    // The lines of one file that the users [from, to) have: a stretch of that file, since
    // each user's lines stand in the order of the users.
    void copyStretch(size_t from, size_t to, std::string_view TextUser::*line, account::PieceText &text)
    {
        size_t first, last;
        account::linesOfRun(from, to, [&](size_t i) { return has(users_[i].*line); }, first, last);
        if (first < last) appendLines(text, users_[first].*line, users_[last - 1].*line);
    }

    static std::string keyOf(std::string_view name)
    {
        std::string key;
        if (!account::upperKey(name, key, kKeyBuffer)) key = name;
        return key;
    }

    void writeFromText(size_t at, std::string_view key)
    {
        const TextUser &user = users_[at];
        appendLines(out_.files.passwd, files_.passwd()[at], files_.passwd()[at]);
        if (has(user.shadow)) appendLines(out_.files.shadow, user.shadow, user.shadow);
        else out_.missing.push_back({std::string(key), false});
        if (has(user.userConf)) appendLines(out_.files.userConf, user.userConf, user.userConf);
        if (has(user.smb)) appendLines(out_.files.smb, user.smb, user.smb);
    }

    bool writeFromSet(std::string_view key)
    {
        std::string line;
        if (!account::getText(db_->pPWDName, key, line)) {
            if (SLIBErrorGet() != SLIB_E_NOTFOUND) return false;
            out_.missing.push_back({std::string(key), true});
            return true;
        }
        if (order_) order_->taken(key);
        out_.files.passwd.appendLine(line);
        struct {
            ZOLTBDB *db;
            account::PieceText *text;
        } others[] = {{db_->pPWDShadow, &out_.files.shadow},
                      {db_->pPWDZoltser, &out_.files.userConf},
                      {db_->pPWDSMB, &out_.files.smb}};
        for (const auto &other : others) {
            if (account::getText(other.db, key, line)) other.text->appendLine(line);
            else if (SLIBErrorGet() != SLIB_E_NOTFOUND) return false;
            else if (other.db == db_->pPWDShadow) out_.missing.push_back({std::string(key), false});
        }
        return true;
    }

    ZOLTUSERDB *db_;
    const DumpedFiles &files_;
    std::vector<TextUser> &users_;
    const std::vector<std::string> &changed_;
    std::optional<account::DumpOrder> order_;  // when the uid file is walked
    PatchedUserFiles &out_;
};

}  // namespace

std::optional<PatchedUserFiles> patchUserFiles(ZOLTUSERDB *db, const std::vector<std::string> &changed,
                                               long currentUid, bool *walkedIds)
{
    const int code = SLIBErrorGet();
    DumpedFiles files;
    PatchedUserFiles out;
    bool patched = files.read(db);
    if (patched) {
        out.read = files.texts();
        out.files.userConf.appendOwned(userConfHead(currentUid));
        patched = Patcher(db, changed, files, out).run(walkedIds);
    }
    SLIBErrorSet(code);
    if (!patched) return std::nullopt;
    return out;
}

}  // namespace zolt::user
