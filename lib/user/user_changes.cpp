/*
 * Keeps the dump's bookkeeping as control records in the name file. A change note is an empty
 * record under "#ZOLT@CHANGED@" followed by the user's key. The versions of the four files a dump
 * wrote are stored under one stamp key. changedKeys and forgetChanges read and clear the notes
 * that noteChanged leaves.
 */
#include "user/user_changes.h"

#include <zolt/error.h>

#include "account/cache_value.h"
#include "bdb/source_stamp.h"
#include "common/fail.h"
#include "user/user_files.h"

namespace zolt::user {

namespace {

// Control records ("#...") of the name file: passed over by every walk of the users.
constexpr std::string_view kChangedPrefix = "#ZOLT@CHANGED@";
constexpr std::string_view kDumpedKey = "#ZOLT@DUMPED@STAMP";

}  // namespace

bool noteChanged(ZOLTUSERDB *db, std::string_view key)
{
    std::string note(kChangedPrefix);
    note += key;
    return account::setText(db->pPWDName, note, "");
}

bool changedKeys(ZOLTUSERDB *db, std::vector<std::string> &keys)
{
    // The control records sort before every name that starts with a letter or digit.
    return account::walk(db->pPWDName, false, [&](std::string_view key, std::string_view) {
        // For example, the key "#ZOLT@CHANGED@ALICE" yields "ALICE".
        if (key.substr(0, kChangedPrefix.size()) == kChangedPrefix) keys.emplace_back(key.substr(kChangedPrefix.size()));
        // The callback goes on only while keys start at or below '#', so the walk covers just the
        // control records.
        return key.empty() || key[0] <= '#';
    });
}

bool forgetChanges(ZOLTUSERDB *db, const std::vector<std::string> &keys)
{
    // Stops at the first failed delete: earlier notes are gone and later ones stay.
    for (const std::string &key : keys)
        if (!account::deleteText(db->pPWDName, std::string(kChangedPrefix) + key)) return false;
    return true;
}

bool storeDumpedVersions(ZOLTUSERDB *db)
{
    UserFileVersions versions;
    const char *paths[] = {ZOLT_PASSWD_FILE, ZOLT_SHADOW_FILE, ZOLT_USER_CONF, ZOLT_SMBPASSWD_FILE};
    // Any stat failure returns before anything is stored, so the old stamp stays.
    for (size_t i = 0; i < versions.size(); ++i)
        if (stat(paths[i], &versions[i]) != 0) return ZOLT_FAIL_ERRNO(false, SLIB_E_STAT, "stat(%s)", paths[i]);
    return bdb::storeSourceStamps(db->pPWDName, kDumpedKey, versions) == 0;
}

bool dumpedVersionsAre(ZOLTUSERDB *db, const UserFileVersions &versions)
{
    // Only a result of 1 counts as a match; any other result does not.
    return bdb::sourceStampsMatch(db->pPWDName, kDumpedKey, versions) == 1;
}

}  // namespace zolt::user
