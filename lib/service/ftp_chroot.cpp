// The FTP chroot list "/usr/zolt/etc/ftpchroot.conf": one user name a line; comment and
// blank lines are ignored, and a rewrite drops them.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <zolt/ftp_chroot.h>
#include <zolt/key_value.h>
#include <zolt/unicode.h>

#include "common/c_boundary.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"

namespace zolt {

namespace {

// The name a line of the list holds, without its line end; empty for comment and blank lines.
std::string_view lineName(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Only a '#' in the first column marks a comment. A blank line is already empty once its line
    // ends are stripped, so callers skip both kinds by testing for an empty result.
    if (!line.empty() && line[0] == '#') return {};
    return line;
}

// The upper-cased form names are compared by; the name itself when it cannot be upper-cased.
std::string foldedName(std::string_view name)
{
    const std::string text(name);
    // The buffer holds three bytes per input byte plus 8, so the upper-cased text has room to
    // grow. For example, a 10-byte name gets a 38-byte buffer.
    std::string key(text.size() * 3 + 8, '\0');
    const int length = SLIBUnicodeUTF8StrUpper(text.c_str(), key.data(), static_cast<int>(key.size()));
    // When upper-casing fails, the name is used as it stands, so that name is compared with regard
    // to case.
    if (length < 0) return text;
    key.resize(static_cast<size_t>(length));
    return key;
}

// The names of list in their order, and their folded forms.
bool namesOf(const SLIBSzList *list, std::vector<std::string> &names, std::set<std::string> &folded)
{
    // Empty items are skipped. A duplicate by folded form keeps only its first spelling: for
    // {"Bob", "BOB"}, names gets "Bob" and folded gets the one folded form.
    for (int i = 0; i < list->nItem; ++i) {
        const char *name = SzSLIBSzListGet(list, i);
        if (!name) return false;
        if (!*name) continue;
        // One name with a line break fails the whole call before anything is written, because it
        // would become two lines of the list.
        if (strpbrk(name, "\r\n")) return ZOLT_FAIL(false, SLIB_E_PARAM, "chroot name holds a line break");
        if (folded.insert(foldedName(name)).second) names.emplace_back(name);
    }
    return true;
}

// Rewrites the list, keeping the lines keep() accepts and appending the names tail() gives
// once every line was seen. A missing file starts empty when createMissing, else leaves
// nothing to do (0).
template <typename Keep, typename Tail>
int rewriteList(bool createMissing, Keep keep, Tail tail)
{
    // A failed begin for a delete on a file that is not there means there is nothing to remove.
    // Any other failure reports the error code already set, or SLIB_E_OPEN when none is set.
    FileRewrite rewrite;
    if (!rewrite.begin(ZOLT_FTP_CHROOT_CONF, createMissing ? FileRewrite::Missing::CreateIfAbsent
                                                            : FileRewrite::Missing::FailSilently)) {
        if (!createMissing && rewrite.targetMissing()) return 0;
        if (!createMissing) {
            const int code = SLIBErrorGet() ? SLIBErrorGet() : SLIB_E_OPEN;
            logf(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "ZOLTFTPDeleteChrootUser", __LINE__, strerror(errno));
            return ZOLT_FAIL_QUIET(-1, code);
        }
        return -1;
    }
    // in() is null when there was no file to read, so only the tail is written.
    if (rewrite.in()) {
        LineReader reader(rewrite.in());
        while (reader.next()) {
            const std::string_view name = lineName(reader.line());
            if (name.empty() || !keep(name)) continue;
            // Every kept name is written with a "\n" alone. This turns "\r\n" ends into "\n" and
            // drops comment and blank lines.
            if (!rewrite.write(name) || !rewrite.write("\n")) return -1;
        }
        // A read failure returns before commit() is reached.
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "reading %s failed", ZOLT_FTP_CHROOT_CONF);
    }
    // tail() is called only after the whole file was read, so it can use what keep() gathered.
    for (const std::string &name : tail())
        if (!rewrite.write(name) || !rewrite.write("\n")) return -1;
    return rewrite.commit() ? 0 : -1;
}

// Every existing line is kept. The names that are not yet present by folded form are appended in
// the caller's order. For example, with a file holding "bob" and a list of {"Bob", "carol"}, only
// "carol" is appended.
int addNames(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTFTPAddChrootUser: no list");
    std::vector<std::string> names;
    std::set<std::string> wanted;
    if (!namesOf(list, names, wanted)) return -1;
    std::set<std::string> present;
    return rewriteList(
        true,
        [&](std::string_view name) {
            present.insert(foldedName(name));
            return true;
        },
        [&] {
            std::vector<std::string> missing;
            for (const std::string &name : names)
                if (!present.count(foldedName(name))) missing.push_back(name);
            return missing;
        });
}

// Lines whose folded name is in the list are dropped, and nothing is appended. A file that is not
// there makes the call return 0.
int deleteNames(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTFTPDeleteChrootUser: no list");
    std::vector<std::string> names;
    std::set<std::string> gone;
    if (!namesOf(list, names, gone)) return -1;
    return rewriteList(false, [&](std::string_view name) { return !gone.count(foldedName(name)); },
                       [] { return std::vector<std::string>(); });
}

int enumNames(SLIBSzList **list)
{
    // *list must already be a list. Names from the file are added to whatever it holds.
    if (!list || !*list) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTFTPEnumChrootUser: no list");
    SzListOwner domain(PslSLIBSzListAlloc(1024));
    if (!domain) {
        logf(LOG_ERR, "%s (%d) Failed to malloc for list.", "ftputil_chroot_user_enum", __LINE__);
        return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    }
    // Both lists are set to case-insensitive sort for the pushes. Past this point they are set
    // back to unsorted on every path, failures included.
    if (SLIBSzListSort(*list, SLIB_SZLIST_SORT_NOCASE) != 0 || SLIBSzListSort(domain.get(), SLIB_SZLIST_SORT_NOCASE) != 0)
        return -1;
    // Names holding a backslash are gathered apart. They are kept only when "enableduserhome" is
    // "yes", and are otherwise skipped.
    const bool homes = SLIBFileCheckKeyValue(SLIB_ZOLTINFO_CONF, "enableduserhome", "yes", 0) == 1;
    UniqueFile in(fopen(ZOLT_FTP_CHROOT_CONF, "re"));
    int result = 0;
    // A missing file is not a failure: the list comes back as it was given.
    if (!in && errno != ENOENT) {
        logf(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "ftputil_chroot_user_enum", __LINE__, strerror(errno));
        result = ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    }
    if (in) {
        LineReader reader(in.get());
        while (result == 0 && reader.next()) {
            const std::string name(lineName(reader.line()));
            if (name.empty()) continue;
            const bool isDomain = name.find('\\') != std::string::npos;
            if (isDomain && !homes) continue;
            if (SLIBSzListPush(isDomain ? domain.addr() : list, name.c_str()) < 0) {
                logf(LOG_ERR, "%s(%d) SLIBSzListPush failed!! err=[%d]", "ftputil_chroot_user_enum", __LINE__,
                     SLIBErrorGet());
                result = -1;
            }
        }
        if (result == 0 && reader.failed()) {
            logf(LOG_ERR, "%s(%d) fread failed!! err=[%s]\n", "ftputil_chroot_user_enum", __LINE__, strerror(errno));
            result = ZOLT_FAIL_QUIET(-1, SLIB_E_READ);
        }
    }
    // The read's or push's code is saved so the unsorting calls cannot replace it.
    const int code = SLIBErrorGet();
    if (SLIBSzListSort(*list, SLIB_SZLIST_UNSORTED) != 0 || SLIBSzListSort(domain.get(), SLIB_SZLIST_UNSORTED) != 0)
        return -1;
    if (result != 0) return ZOLT_FAIL_QUIET(-1, code);
    // The domain names join the caller's list only after all plain names were pushed, and only
    // when there are any.
    if (homes && domain->nItem > 0 && !PslSLIBSzListOr(list, domain.get(), 0)) return -1;
    // The count includes items the caller's list held before the call.
    return (*list)->nItem;
}

}  // namespace

}  // namespace zolt

// Each C entry point runs its work inside ZOLT_C_BOUNDARY, with -1 as its failure result.
extern "C" int ZOLTFTPAddChrootUser(SLIBSzList *pList)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::addNames(pList); });
}

extern "C" int ZOLTFTPDeleteChrootUser(SLIBSzList *pList)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::deleteNames(pList); });
}

extern "C" int ZOLTFTPEnumChrootUser(SLIBSzList **ppList)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::enumNames(ppList); });
}
