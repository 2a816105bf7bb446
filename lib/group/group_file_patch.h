// "/etc/group" and "/etc/group_desc" as a full dump of the group set would write them,
// made from the files as the last dump left them: the lines of unchanged groups are copied
// byte for byte, those of the groups changed since are taken from the set, all in the order
// of the gid file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <zolt/group.h>

namespace zolt::group {

struct GroupTexts {
    std::string group, desc;
    bool operator==(const GroupTexts &) const = default;
};

// The files from every record of the set in the order of the gid file, the group file
// starting with its index line: what a full dump writes. False with SLIB_E_NOTFOUND (a gid
// record without its group, logged) or the walk's code.
bool fullGroupFiles(ZOLTGROUPDB *db, long currentGid, GroupTexts &texts);

// The files with the groups under changed (the keys noted since the last dump) rewritten.
// Empty when the files on disk cannot be shown to be exactly what the last dump wrote or do
// not line up with the set; the caller then dumps in full. Nothing is logged. walkedIds, when
// given, tells whether the gid file had to be walked for the order of the groups.
std::optional<GroupTexts> patchGroupFiles(ZOLTGROUPDB *db, const std::vector<std::string> &changed, long currentGid,
                                          bool *walkedIds = nullptr);

}  // namespace zolt::group
