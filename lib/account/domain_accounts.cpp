/*
 * Finds out from the SMB configuration whether the server is in a domain and has SMB enabled, and
 * loads domain account names into a cache file. serverInDomain queries through the exported
 * ZOLTWinsQuery1 entry, which calls winsQuery. A DomainStatusHold saves the thread's cached answer
 * and restores it on destruction, so serverInDomain can reuse one successful answer while the hold
 * lives. buildDomainAccounts uses that answer to decide whether to read the list at all, then
 * stores each usable name under its upper-cased key and stamps the load time.
 */
#include "account/domain_accounts.h"

#include <string.h>
#include <strings.h>

#include <string>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/lock.h>
#include <zolt/section_file.h>
#include <zolt/sz_hash.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "string/sz_owner.h"
#include "account/account_file.h"
#include "account/cache_value.h"

namespace zolt::account {

namespace {

constexpr const char *kSmbConf = "/usr/zolt/etc/smb.conf";

// With security "ads" the realm is the domain name, otherwise the workgroup; only "ads" and
// "domain" count as being in a domain.
int winsQuery(char *domain, int cbDomain, int *inDomain, int *smbEnabled)
{
    if (!domain || cbDomain <= 0 || !inDomain) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTWinsQuery1: bad parameters");
    SzHashOwner global(PshSLIBSzHashAlloc(1024));
    if (!global) return ZOLT_FAIL(-1, SLIB_E_NOMEM, "PshSLIBSzHashAlloc failed");
    if (SLIBFileGetSection(kSmbConf, "global", global.addr()) < 0)
        return ZOLT_FAIL(-1, SLIBErrorGet(), "SLIBFileGetSection failed [%X]!!", SLIBErrorGet());
    const char *security = SzSLIBSzHashGetValue(global.get(), "security");
    if (!security) return ZOLT_FAIL(-1, SLIB_E_NOTFOUND, "key [security] not found or error!!");
    const bool ads = strcmp(security, "ads") == 0;
    const char *name = SzSLIBSzHashGetValue(global.get(), ads ? "realm" : "workgroup");
    if (!name)
        return ZOLT_FAIL(-1, SLIB_E_NOTFOUND, "key [%s] not found or error!!", ads ? "realm" : "workgroup");
    // snprintf cuts the name to cbDomain - 1 bytes, so a long name is truncated rather than
    // overflowing.
    snprintf(domain, static_cast<size_t>(cbDomain), "%s", name);
    *inDomain = ads || strcmp(security, "domain") == 0 ? 1 : 0;
    if (smbEnabled) {
        *smbEnabled = 0;
        // If the shared lock cannot be had within 10 seconds, smbEnabled stays 0.
        if (ErrSLIBFileLock(SLIB_LOCK_ZOLTINFO | SLIB_LOCK_SH, 10) == 0) {
            char value[16];
            *smbEnabled = SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "runsamba", value, sizeof value, 0) > 0 &&
                                  strcasecmp(value, "yes") == 0
                              ? 1
                              : 0;
            // A failed unlock is only logged; the answer already read is still returned.
            if (SLIBFileUnlock(SLIB_LOCK_ZOLTINFO) != 0) ZOLT_LOG_ERR("SLIBFileUnlock failed");
        }
    }
    return 0;
}

// The name of a domain account list line: the text before its last ":" (false without).
bool domainAccountName(std::string_view line, std::string &name)
{
    // The last colon splits the line: "alice:x" gives "alice", and a line with no colon gives no
    // name.
    const size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) return false;
    name = line.substr(0, colon);
    return true;
}

}  // namespace

namespace {

// The answer kept while a DomainStatusHold is alive: -1 none yet, else 0 or 1.
thread_local int t_heldStatus = -1;
thread_local bool t_holding = false;

}  // namespace

// The outer hold's state is saved for restoring, and the new hold starts with no answer, so nested
// holds keep separate answers.
DomainStatusHold::DomainStatusHold() : outerHolding_(t_holding), outerStatus_(t_heldStatus)
{
    t_holding = true;
    t_heldStatus = -1;
}

DomainStatusHold::~DomainStatusHold()
{
    t_holding = outerHolding_;
    t_heldStatus = outerStatus_;
}

bool serverInDomain()
{
    // A cached answer is used only inside a hold and only once a query has succeeded.
    if (t_holding && t_heldStatus >= 0) return t_heldStatus == 1;
    char domain[256];
    int inDomain = 0, smbEnabled = 0;
    const bool queried = ZOLTWinsQuery1(domain, sizeof domain, &inDomain, &smbEnabled) == 0;
    const bool in = queried && inDomain && smbEnabled;
    // Failed queries are not cached, so the next call queries again.
    if (t_holding && queried) t_heldStatus = in ? 1 : 0;
    return in;
}

bool buildDomainAccounts(ZOLTBDB *db, const char *path, std::string_view valueTail, int keyBuffer,
                         const char *nothingMessage)
{
    // A server outside a domain has nothing to load, which counts as success.
    if (!serverInDomain()) return true;
    UniqueFile in(fopen(path, "re"));
    if (!in) return ZOLT_FAIL_ERRNO(false, SLIB_E_OPEN, "fopen(%s) failed.", path);
    LineReader reader(in.get());
    int stored = 0;
    while (reader.next()) {
        std::string_view line = reader.line();
        if (reader.hasNewline()) line.remove_suffix(1);
        std::string name, key;
        // Lines with no colon, an empty name, or a name holding ":" or a line end are skipped, not
        // treated as errors.
        if (!domainAccountName(line, name) || name.empty() || !fitsField(name)) continue;
        // A name that cannot be upper-cased stops the whole load with that code.
        if (!upperKey(name, key, keyBuffer))
            return ZOLT_FAIL(false, SLIBErrorGet(), "SLIBUnicodeUTF8StrUpper failed [%s]", name.c_str());
        if (!setText(db, key, name + std::string(valueTail)))
            return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTBDbSet() failed! zolterr=0x%04X", SLIBErrorGet());
        ++stored;
    }
    // An empty list is only logged; the load time is still stamped and the load succeeds.
    if (stored == 0) ZOLT_LOG_ERR("%s", nothingMessage);
    return ZOLTBDbDomainExpireTimeSet(db) == 0;
}

void reportDomainBuildFailure()
{
    if (SLIBProcExec("/usr/zolt/bin/zoltlogset1", "sys", "err", "0x1180050A", nullptr) != 0)
        ZOLT_LOG_ERR("zoltlogset1 failed");
}

}  // namespace zolt::account

extern "C" int ZOLTWinsQuery1(char *szDomain, int cbDomain, int *pfInDomain, int *pfSmbEnabled)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return zolt::account::winsQuery(szDomain, cbDomain, pfInDomain, pfSmbEnabled); });
}
