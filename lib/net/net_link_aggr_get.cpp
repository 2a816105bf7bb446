// The current bond as the bonding driver reports it, and the port list of a bond record.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <zolt/net.h>
#include <zolt/str.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/line_reader.h"
#include "common/unique_fd.h"
#include "common/log.h"
#include "string/sz_owner.h"

namespace {

// Tag that starts this file's log messages.
constexpr char kModule[] = "net_link_aggr_get";

struct ModeText {
    int mode;
    const char *text;
    // Number of leading characters of text that must match the mode file, the full length of text;
    // "802.3ad 4" gives 9, so both the mode name and its number must match.
    size_t prefix;
};
constexpr ModeText kModes[] = {
    {ZOLT_NET_BOND_8023AD, "802.3ad 4", 9},
    {ZOLT_NET_BOND_ALB, "balance-alb 6", 13},
    {ZOLT_NET_BOND_ACTIVE_BACKUP, "active-backup 1", 15},
};

// The first line of path without its newline; false with code recorded (SLIB_E_OPEN,
// SLIB_E_READ for an unreadable or empty file).
bool firstLine(const std::string &path, std::string &line)
{
    zolt::UniqueFile in(fopen(path.c_str(), "re"));
    // A missing or unopenable file yields false with SLIB_E_OPEN recorded.
    if (!in) return ZOLT_FAIL_QUIET(false, SLIB_E_OPEN);
    zolt::LineReader reader(in.get());
    // An empty file, or one whose first line cannot be read, yields false with SLIB_E_READ
    // recorded.
    if (!reader.next()) return ZOLT_FAIL_QUIET(false, SLIB_E_READ);
    line.assign(reader.line());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
}

bool validRecord(const ZOLTLINKAGGR *rec)
{
    // A null record or a port count outside 0..ZOLT_NET_SLAVE_MAX is refused.
    return rec && rec->iSlaveCount >= 0 && rec->iSlaveCount <= ZOLT_NET_SLAVE_MAX;
}

int compareNames(const void *a, const void *b)
{
    // The slots are char arrays, so a pointer to one is a pointer to its first character; this
    // lets bsearch compare the key buffer with each slot and qsort compare slots with each other.
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

int linkAggrGet(const char *name, ZOLTLINKAGGR *rec)
{
    zolt::SzListOwner ports(PslSLIBSzListAlloc(1024));
    if (!ports) return ZOLT_FAIL_QUIET(-1, SLIB_E_NOMEM);
    // No ports, or a failed read, means there is no bond: the record says so and the call still
    // succeeds.
    if (ZOLTNetLinkAggrPhyGet(name, ports.addr()) <= 0) {
        rec->iMode = ZOLT_NET_BOND_NONE;
        return 0;
    }
    for (int i = 0; i < ports->nItem; ++i) {
        // Each port is added through ZOLTNetLinkAggrSlaveAdd, which keeps the slots sorted; a full
        // record, a duplicate or an oversized name stops the call.
        if (ZOLTNetLinkAggrSlaveAdd(rec, SzSLIBSzListGet(ports.get(), i)) != 0) return -1;
    }
    std::string mode;
    if (!firstLine(std::string("/sys/class/net/") + name + "/bonding/mode", mode)) return -1;
    // The loop has no break, but the three texts do not share a prefix, so at most one entry
    // matches; with no match iMode keeps what it had.
    for (const ModeText &known : kModes) {
        if (mode.compare(0, known.prefix, known.text) == 0) rec->iMode = known.mode;
    }
    if (rec->iMode == ZOLT_NET_BOND_NONE) zolt::logf(LOG_ERR, "%s:%d Non-supported bonding mode [%s]", kModule, __LINE__, mode.c_str());
    // Only 802.3ad bonds are checked for a partner; iNoPartner is 1 when none is reported.
    if (rec->iMode == ZOLT_NET_BOND_8023AD && ZOLTNetLinkAggrPartnerGet(name) == 0) rec->iNoPartner = 1;
    return 0;
}

int linkAggrPhyGet(const char *name, SLIBSzList **ppList)
{
    std::string line;
    if (!firstLine(std::string("/sys/class/net/") + name + "/bonding/slaves", line)) return -1;
    // The port names are split on spaces, tabs and newlines into the caller's list.
    return SLIBStrTok(line.c_str(), " \t\n", ppList);
}

int linkAggrPartnerGet(const char *name)
{
    // Line that carries the partner address in /proc/net/bonding/<name>.
    static constexpr std::string_view prefix = "\tPartner Mac Address: ";
    zolt::UniqueFile in(fopen((std::string("/proc/net/bonding/") + name).c_str(), "re"));
    // A missing bonding file gives 0, as for no partner, with SLIB_E_BONDNOENT recorded.
    if (!in) return ZOLT_FAIL_QUIET(0, SLIB_E_BONDNOENT);
    zolt::LineReader reader(in.get());
    while (reader.next()) {
        std::string_view line = reader.line();
        if (!line.starts_with(prefix)) continue;
        line.remove_prefix(prefix.size());
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t\r\n"), line.size()));
        // Only the first matching line counts; an empty or all-zero address means no partner.
        return !line.empty() && line != "00:00:00:00:00:00" ? 1 : 0;
    }
    return 0;
}

}  // namespace

extern "C" int ZOLTNetLinkAggrGet(const char *szName, ZOLTLINKAGGR *pRec)
{
    if (!szName || !pRec) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    // The record is zeroed, then the name copied with room for its terminator; a longer name is
    // cut.
    memset(pRec, 0, sizeof *pRec);
    strncpy(pRec->szName, szName, sizeof pRec->szName - 1);
    return ZOLT_C_BOUNDARY(-1, [&] { return linkAggrGet(szName, pRec); });
}

extern "C" int ZOLTNetLinkAggrPhyGet(const char *szName, SLIBSzList **ppList)
{
    // *ppList must already be allocated; the port names are added to it.
    if (!szName || !ppList || !*ppList) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(-1, [&] { return linkAggrPhyGet(szName, ppList); });
}

extern "C" int ZOLTNetLinkAggrPartnerGet(const char *szName)
{
    if (!szName) return ZOLT_FAIL_QUIET(0, SLIB_E_PARAM);
    return ZOLT_C_BOUNDARY(0, [&] { return linkAggrPartnerGet(szName); });
}

extern "C" int ZOLTNetLinkAggrSlaveFind(const ZOLTLINKAGGR *pRec, const char *szPort)
{
    if (!validRecord(pRec) || !szPort) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    char key[ZOLT_NET_NAME_MAX] = {};
    // The key is copied into a zeroed buffer of a slot's size, so a longer name is cut to fit with
    // its terminator. bsearch relies on the slots staying sorted, which ZOLTNetLinkAggrSlaveAdd
    // keeps.
    strncpy(key, szPort, sizeof key - 1);
    const void *found = bsearch(key, pRec->aszSlaves, static_cast<size_t>(pRec->iSlaveCount),
                                sizeof pRec->aszSlaves[0], compareNames);
    if (!found) return ZOLT_FAIL_QUIET(-1, SLIB_E_BONDNOENT);
    // The index is the distance in slots from the first slot to the one found.
    return static_cast<int>(static_cast<const char(*)[ZOLT_NET_NAME_MAX]>(found) - pRec->aszSlaves);
}

extern "C" int ZOLTNetLinkAggrSlaveAdd(ZOLTLINKAGGR *pRec, const char *szPort)
{
    // A name that does not fit its slot with the terminator would run into the next one.
    if (!validRecord(pRec) || !szPort || strnlen(szPort, ZOLT_NET_NAME_MAX) >= ZOLT_NET_NAME_MAX) {
        return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    }
    // A full record is refused before the duplicate check.
    if (pRec->iSlaveCount >= ZOLT_NET_SLAVE_MAX) return ZOLT_FAIL_QUIET(-1, SLIB_E_BONDFULL);
    if (ZOLTNetLinkAggrSlaveFind(pRec, szPort) >= 0) return ZOLT_FAIL_QUIET(-1, SLIB_E_BONDDUP);
    char *slot = pRec->aszSlaves[pRec->iSlaveCount++];
    // Zeroing the whole slot keeps the bytes past the name at zero, which sameState's byte
    // comparison of slot arrays depends on.
    memset(slot, 0, ZOLT_NET_NAME_MAX);
    strcpy(slot, szPort);
    // Re-sorting after each add keeps the order ZOLTNetLinkAggrSlaveFind searches by.
    qsort(pRec->aszSlaves, static_cast<size_t>(pRec->iSlaveCount), sizeof pRec->aszSlaves[0], compareNames);
    return 0;
}
