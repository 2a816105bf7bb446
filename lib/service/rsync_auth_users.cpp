// The "auth users = " line of the rsync daemon's configuration: the accounts it admits.
#include <string.h>

#include <string>
#include <vector>

#include <zolt/error.h>
#include <zolt/line_file.h>
#include <zolt/rsync_account.h>
#include <zolt/str.h>
#include <zolt/sz_list.h>
#include <zolt/unicode.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "service/rsync_log.h"
#include "string/sz_owner.h"

namespace zolt {

namespace {

constexpr const char *kFunction = "NetBackupSetAuthUser";
// The key finds the line with or without a blank after "=". The prefix is how this code writes it.
constexpr const char *kKey = "auth users =";
constexpr const char *kPrefix = "auth users = ";
// Lines are read through a buffer of this size. Every line written is kept shorter than this, so
// it can be read back.
constexpr int kLineSize = 128;

bool argumentsSuit(const char *oldName, const char *newName, int type)
{
    switch (type) {
    case RSYNC_ACCOUNT_ADD: return newName != nullptr;
    case RSYNC_ACCOUNT_MODIFY: return oldName && newName;
    case RSYNC_ACCOUNT_DELETE: return oldName != nullptr;
    // An unknown type passes this check. Without an "auth users" line it changes nothing; with
    // one, the line is written back from its parsed entries.
    default: return true;
    }
}

// A name that stays one entry of the list: not empty, no separator, no line break.
bool isListableName(const char *name) { return !name || (*name && !strpbrk(name, ", \t\r\n")); }

std::string trimmedItem(const char *item)
{
    // Entries split from "root, bob" keep their blanks (" bob"), so they are trimmed before
    // comparing. A null entry compares as empty.
    std::string copy(item ? item : "");
    const int n = SLIBStrTrimSpace(copy.data(), nullptr);
    copy.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return copy;
}

// Index of name in the list, compared without regard to case; -1 when absent or null.
int indexOf(const SLIBSzList *list, const char *name)
{
    if (!name) return -1;
    for (int i = 0; i < list->nItem; ++i) {
        if (SLIBUnicodeUTF8StrCaseCmp(trimmedItem(SzSLIBSzListGet(list, i)).c_str(), name) == 0) return i;
    }
    return -1;
}

// Applies the change to the list; false (logged) on a failure that ends the call, and
// changed false when nothing is to be written.
bool applyChange(SzListOwner &list, const char *oldName, const char *newName, int type, bool &changed)
{
    changed = true;
    const int oldIndex = indexOf(list.get(), oldName);
    // Both indices are taken before any change, so they refer to the list as it was read.
    const int newIndex = indexOf(list.get(), newName);
    switch (type) {
    case RSYNC_ACCOUNT_ADD:
        if (newIndex >= 0) {
            changed = false;
            return true;
        }
        [[fallthrough]];
    case RSYNC_ACCOUNT_MODIFY:
        // An add, or a modify whose old name is not listed, appends newName. A listed old name is
        // replaced in place: "root,bob" with bob changed to carol gives "root,carol".
        if (type == RSYNC_ACCOUNT_ADD || oldIndex < 0) {
            if (SLIBSzListPush(list.addr(), newName) < 0) {
                RSYNC_LOG(rsync::kSetModule, kFunction, ": SLIBSzListPush() failed!! szNewRsyncName=%s", newName);
                return false;
            }
        } else if (SLIBSzListSet(list.addr(), oldIndex, newName) < 0) {
            RSYNC_LOG(rsync::kSetModule, kFunction,
                      ": SLIBSzListSet() failed!! \t\t\t\t\t   szOldName=[%s], szNewRsyncName=[%s]", oldName, newName);
            return false;
        }
        return true;
    case RSYNC_ACCOUNT_DELETE:
        // A name that is not listed, or a failed removal, is only logged. The line is still
        // written back.
        if (oldIndex < 0 || !SzSLIBSzListRemove(list.get(), oldIndex))
            RSYNC_LOG(rsync::kSetModule, kFunction, ": SzSLIBSzListRemove() failed!! szOldName=%s", oldName);
        return true;
    default:
        return true;
    }
}

std::string authLine(const SLIBSzList *list)
{
    std::string line = kPrefix;
    for (int i = 0; i < list->nItem; ++i) line.append(SzSLIBSzListGet(list, i)).append(",");
    line.pop_back();  // the last "," or, with no names, the blank after "="
    return line;
}

int setAuthUser(const char *oldName, const char *newName, int type)
{
    SzListOwner list(PslSLIBSzListAlloc(1024));
    if (!list) {
        RSYNC_LOG(rsync::kSetModule, kFunction, " : PslSLIBSzListAlloc() failed");
        return -1;
    }
    char current[kLineSize] = {};
    const int found = SLIBFileGetLine(ZOLT_RSYNCD_CONF, kKey, current, sizeof current, 0);
    if (found < 0) {
        RSYNC_LOG(rsync::kSetModule, kFunction, ": SLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed",
                  ZOLT_RSYNCD_CONF);
        return -1;
    }
    if (found == 0) {
        // Without a line, a delete has nothing to remove. An add or modify creates the line with
        // newName alone, which argumentsSuit guaranteed is not null.
        if (type != RSYNC_ACCOUNT_ADD && type != RSYNC_ACCOUNT_MODIFY) return 0;
        const std::string line = kPrefix + std::string(newName);
        if (line.size() >= kLineSize) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "auth users line of %zu bytes", line.size());
        if (SLIBFileAddLine(ZOLT_RSYNCD_CONF, nullptr, line.c_str(), SLIB_LINE_AFTER) < 0) {
            RSYNC_LOG(rsync::kSetModule, kFunction, ": SLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed",
                      ZOLT_RSYNCD_CONF, line.c_str());
            return -1;
        }
        return 0;
    }
    // The names are the text after the first "=".
    char *names = strchr(current, '=') + 1;
    if (SLIBStrTrimSpace(names, nullptr) < 0) {
        RSYNC_LOG(rsync::kSetModule, kFunction, ": SLIBStrTrimSpace(szInputStr=[%s]) failed", names);
        return -1;
    }
    // An empty list holds no names (not one empty name).
    if (*names && SLIBStrSep(names, ",", list.addr()) < 0) return -1;

    bool changed;
    if (!applyChange(list, oldName, newName, type, changed)) return -1;
    if (!changed) return 0;
    const std::string line = authLine(list.get());
    // The line must stay readable through the same buffer.
    if (line.size() >= kLineSize) return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "auth users line of %zu bytes", line.size());
    // A result of 0, meaning no line was replaced, counts as a failure too.
    if (SLIBFileSetLine(ZOLT_RSYNCD_CONF, kKey, line.c_str(), SLIB_LINE_PREFIX) <= 0) {
        RSYNC_LOG(rsync::kSetModule, kFunction, ": SLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed",
                  ZOLT_RSYNCD_CONF);
        return -1;
    }
    return 0;
}

}  // namespace

}  // namespace zolt

extern "C" int NetBackupSetAuthUser(const char *szOldName, const char *szNewName, int iType)
{
    // Both checks run before anything is read or written, and a failure sets SLIB_E_PARAM.
    if (!zolt::argumentsSuit(szOldName, szNewName, iType) || !zolt::isListableName(szNewName)) {
        RSYNC_LOG(zolt::rsync::kSetModule, zolt::kFunction, " : bad parameters");
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::setAuthUser(szOldName, szNewName, iType); });
}
