// The deny lines of "/etc/hosts.deny" where earlier firmware kept the addresses it blocked
// for FTP ("daemons : client [: ...]"): listing their addresses and removing their lines.
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include <zolt/autoblock.h>
#include <zolt/error.h>
#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"
#include "common/log.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"

namespace {

constexpr char kEnumModule[] = "ftputil_conn_security_deny_ip_enum";
constexpr char kDeleteModule[] = "ftputil_conn_security_deny_ip_delete";

// The trimmed client field of a rule line (between the first and the second ":"), or
// nullopt-like empty with found false when the line has none.
bool clientField(std::string_view line, std::string &field)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 1 >= line.size()) return false;
    std::string_view rest = line.substr(colon + 1);
    rest = rest.substr(0, rest.find(':'));
    std::string text(rest);
    if (SLIBStrTrimSpace(text.data(), nullptr) < 0) return false;
    field = text.c_str();
    return !field.empty();
}

bool isComment(std::string_view line) { return line.empty() || line[0] == '#' || line[0] == '\n'; }

int denyEnum(SLIBSzList **list)
{
    zolt::UniqueFile in(fopen(ZOLT_HOSTS_DENY, "re"));
    if (!in) {
        zolt::logf(LOG_ERR, "%s: %s(%d) - fopen(%s) failed!! err=[%s]\n", kEnumModule, "ConnSecurityDenyIPEnum",
                   __LINE__, ZOLT_HOSTS_DENY, strerror(errno));
        return -1;
    }
    zolt::LineReader reader(in.get());
    std::string field;
    while (reader.next()) {
        if (isComment(reader.line()) || !clientField(reader.line(), field)) continue;
        if (ZOLTNetIsIPAddr(field.c_str()) != 1) continue;
        if (SLIBSzListPush(list, field.c_str()) < 0) {
            zolt::logf(LOG_ERR, "%s: %s(%d) - SLIBSzListPush(%s) failed!! err=[%d]\n", kEnumModule,
                       "ConnSecurityDenyIPEnum", __LINE__, field.c_str(), SLIBErrorGet());
            return -1;
        }
    }
    return (*list)->nItem;
}

// True when line (as read) is a rule whose client field is a key of hash.
bool dropped(std::string_view line, const SLIBSzHash *hash)
{
    std::string trimmed(line);
    if (SLIBStrTrimSpace(trimmed.data(), nullptr) < 0) {
        zolt::logf(LOG_ERR, "%s:%d SLIBStrTrimSpace error!!", kDeleteModule, __LINE__);
        return false;
    }
    std::string field;
    const std::string_view text(trimmed.c_str());
    return !isComment(text) && clientField(text, field) && SzSLIBSzHashGetValue(hash, field.c_str()) != nullptr;
}

int modifyConf(SLIBSzHash **hash)
{
    if (!hash || !*hash) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    // The new version is written beside the file under a fresh name, synced and renamed
    // in; a temporary file some failed run left behind is never picked up.
    zolt::FileRewrite rewrite;
    if (!rewrite.begin(ZOLT_HOSTS_DENY, zolt::FileRewrite::Missing::FailSilently))
        return ZOLT_FAIL_QUIET(-1, SLIB_E_OPEN);
    zolt::LineReader reader(rewrite.in());
    int count = 0;
    while (reader.next()) {
        if (dropped(reader.line(), *hash)) {
            ++count;
        } else if (!rewrite.write(reader.line())) {
            zolt::logf(LOG_ERR, "%s:%d fputs(szBuf, pfStreamOut) failed; [szBuf] == [%.*s]", kDeleteModule, __LINE__,
                       static_cast<int>(reader.size()), reader.data());
            return -1;
        }
    }
    if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", ZOLT_HOSTS_DENY);
    if (count == 0) return 0;  // the file stays as it is
    return rewrite.commit() ? count : -1;
}

int denyDelete(SLIBSzList *list)
{
    if (!list) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::SzHashOwner hash(PshSLIBSzHashAlloc(16 * (list->nItem > 0 ? list->nItem : 1)));
    if (!hash) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    for (int i = 0; i < list->nItem; ++i) {
        const char *ip = SzSLIBSzListGet(list, i);
        if (!ip || SLIBSzHashSetValue(hash.addr(), ip, "") < 0) return -1;
    }
    const int result = NetBackupIModifyConf(hash.addr());
    if (result < 0) zolt::logf(LOG_ERR, "%s:%d NetBackupIModifyConf(&pshHashDel) failed", kDeleteModule, __LINE__);
    return result;
}

}  // namespace

extern "C" int ConnSecurityDenyIPEnum(SLIBSzList **ppList)
{
    if (!ppList || !*ppList) return -1;
    return ZOLT_C_BOUNDARY(-1, [&] { return denyEnum(ppList); });
}

extern "C" int NetBackupIModifyConf(SLIBSzHash **ppHash)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return modifyConf(ppHash); });
}

extern "C" int ConnSecurityDenyIPDelete(SLIBSzList *pList)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return denyDelete(pList); });
}
