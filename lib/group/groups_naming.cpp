// The groups a rename may have to touch, found from the group file the last dump wrote
// rather than by a walk over every group.
#include <algorithm>

#include <zolt/error.h>
#include <zolt/group.h>

#include "account/account_file.h"
#include "account/dump_notes.h"
#include "group/group_write.h"

namespace zolt::group {

namespace {

constexpr int kKeyBuffer = 129;

bool collect(ZOLTGROUPDB *db, const account::NameFilter &filter, std::vector<std::string> &keys)
{
    std::vector<std::string> changed;
    std::vector<account::FileText> texts;
    const char *const paths[] = {ZOLT_GROUP_FILE, ZOLT_GROUP_DESC_FILE};
    if (!account::changedKeys(db->pGRPName, changed) || !account::readDumpedFiles(db->pGRPName, paths, texts))
        return false;
    const std::string_view text = texts[0];
    if (!text.empty() && text.back() != '\n') return false;  // a dump ends every line
    // Each line is the stored value of a local group (the index line aside).
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        if (line.empty() || line[0] == '#' || membersRuledOut(filter, line)) continue;
        std::string key;
        if (!account::upperKey(line.substr(0, line.find(':')), key, kKeyBuffer)) return false;
        keys.push_back(std::move(key));
    }
    // A group changed since the dump may list anybody now.
    for (std::string &key : changed)
        if (!key.empty() && key[0] != '#') keys.push_back(std::move(key));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return true;
}

}  // namespace

bool groupsThatMayName(ZOLTGROUPDB *db, const account::NameFilter &filter, std::vector<std::string> &keys)
{
    const int code = SLIBErrorGet();
    keys.clear();
    const bool found = db && db->pGRPName && collect(db, filter, keys);
    if (SLIBErrorGet() != code) SLIBErrorSet(code);
    return found;
}

}  // namespace zolt::group
