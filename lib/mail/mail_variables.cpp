// The template variables: the standard ones (company, host, addresses, links, date and
// time) and the caller's, replaced everywhere in the message.
#include <arpa/inet.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <zolt/error.h>
#include <zolt/key_value.h>
#include <zolt/line_file.h>
#include <zolt/mail.h>
#include <zolt/net.h>
#include <zolt/str.h>

#include "common/fail.h"
#include "common/log.h"
#include "mail/mail_internal.h"
#include "string/sz_owner.h"

namespace zolt::mail {
namespace {

constexpr int kMaxInterfaces = 8;
constexpr size_t kListMax = 255;  // the address and link lists are 256-byte buffers

std::string companyName()
{
    char value[256] = "";
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_DEFAULTS_CONF, "mailfrom", value, sizeof value, 0) == -1)
        return "Disk Stovern";
    return value;
}

// Appends entry to list unless the list would outgrow its buffer.
void appendWithin(std::string &list, const std::string &entry)
{
    if (list.size() + entry.size() <= kListMax) list += entry;
}

// The addresses of the interfaces that carry one ("a, b") and their links.
void interfaceLists(std::string &addresses, std::string &links)
{
    ZOLTNETIF interfaces[kMaxInterfaces] = {};
    const int count = ZOLTNetGetInterfaceInfo(interfaces, kMaxInterfaces, ZOLT_NET_IF_ADDRESSED);
    for (int i = 0; i < count; ++i) {
        uint32_t addr = 0, netmask = 0;
        if (SLIBNetIfAddrGet(interfaces[i].szName, &addr, &netmask) != 1) continue;
        char text[INET_ADDRSTRLEN] = "";
        if (!inet_ntop(AF_INET, &addr, text, sizeof text) || std::string(text) == "0.0.0.0") continue;
        appendWithin(addresses, std::string(text) + ", ");
        appendWithin(links, "http://" + std::string(text) + ":5000/, ");
    }
    if (!addresses.empty()) addresses.resize(addresses.size() - 2);
    if (!links.empty()) links.resize(links.size() - 2);
}

// ", http://<DDNS host>:5000/" when DDNS updating is on, else "".
std::string ddnsLink()
{
    if (SLIBFileCheckKeyValue(SLIB_ZOLTINFO_CONF, "ddns_update", "yes", 0) != 1) return "";
    char select[1024] = "";
    if (SLIBFileGetKeyValue(SLIB_ZOLTINFO_CONF, "ddns_select", select, sizeof select, 0) <= 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get ddns_select of /etc/zoltinfo.conf.", __FILE_NAME__, __LINE__);
        return "";
    }
    ZOLTDDNS ddns{};
    if (ZOLTDDNSConfigGet(select, &ddns) < 0) {
        zolt::logf(LOG_ERR, "%s:%d Failed to get DDNS info by select name %s.", __FILE_NAME__, __LINE__, select);
        return "";
    }
    return ", http://" + std::string(ddns.szHostname) + ":5000/";
}

bool setStandardVariables(SLIBSzHash **vars)
{
    std::string addresses, links;
    interfaceLists(addresses, links);
    appendWithin(links, ddnsLink());
    SLIBDATETIME now{};
    if (SLIBTimeDateGet(&now) != 0) return false;
    char date[64], time[64];
    snprintf(date, sizeof date, "%d/%02d/%02d", now.year, now.month, now.day);
    snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    const std::pair<const char *, std::string> values[] = {
        {"%COMPANY_NAME%", companyName()}, {"%HOSTNAME%", hostToken()}, {"%IP_ADDR%", addresses},
        {"%HTTP_URL%", links},             {"%DATE%", date},           {"%TIME%", time},
    };
    for (const auto &[name, value] : values) {
        if (SLIBSzHashSetValue(vars, name, value.c_str()) < 0) return false;
    }
    return true;
}

// The value as it may stand in the message: a line break in it could start a header line
// or a recipient of its own, so each becomes a blank.
std::string oneLine(const char *value)
{
    std::string text(value);
    for (char &c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::string hostToken()
{
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) return "";
    std::string name(host);
    return name.substr(0, name.find_first_of(" .\t"));
}

bool substituteVariables(const char *path, SLIBSzHash **vars)
{
    if (!path || !vars || !*vars) {
        zolt::logf(LOG_ERR, "%s (%d) Bad parameter.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(false, SLIB_E_PARAM);
    }
    zolt::SzListOwner names(PslSLIBSzListAlloc(512));
    if (!names) {
        zolt::logf(LOG_ERR, "%s (%d) Failed to malloc for list.", __FILE_NAME__, __LINE__);
        return ZOLT_FAIL_QUIET(false, SLIB_E_NOMEM);
    }
    if (!setStandardVariables(vars) || SLIBSzHashEnumKey(*vars, names.addr()) < 0) return false;
    for (int i = 0; i < names->nItem; ++i) {
        const char *name = SzSLIBSzListGet(names.get(), i);
        const char *value = name ? SzSLIBSzHashGetValue(*vars, name) : nullptr;
        if (!value) return false;
        if (!*name) continue;  // an empty name stands nowhere in the text
        if (SLIBFileReplaceSubStr(path, name, oneLine(value).c_str()) < 0) return false;
    }
    return true;
}

}  // namespace zolt::mail
