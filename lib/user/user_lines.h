// The lines of the user account files: "/etc/passwd", "/etc/shadow", "/etc/zoltuser.conf",
// the SMB password file and the domain user list, parsed and formatted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolt::user {

constexpr const char *kUidIndexTag = "_@UID__INDEX@_";
constexpr const char *kUserConfComment = "# record user misc, format \"user_name:user_privilege:user_mail\"";

struct PasswdFields {
    std::string name, password, desc, home, shell;  // desc as stored (colon-encoded)
    long uid = -1, gid = -1;
};
// 7 fields with decimal uid and gid. False with SLIB_E_USERREC (empty name) or SLIB_E_FORMAT.
bool parsePasswd(std::string_view line, PasswdFields &out);
// "name:x:uid:gid:desc:home:shell" (desc already encoded).
std::string formatPasswd(std::string_view name, long uid, long gid, std::string_view desc, std::string_view home,
                         std::string_view shell);
// The passwd value of a domain user: "name:x:-1:-1:::".
std::string domainPasswd(std::string_view name);

struct ShadowFields {
    std::string name, password;
    long lastChange = -1, minAge = -1, maxAge = -1, warn = -1, inactive = -1, expire = -1, flag = 0;
};
// 9 fields; empty numbers read as -1 (the last field as 0). False with SLIB_E_FORMAT.
bool parseShadow(std::string_view line, ShadowFields &out);
// The shadow line of a user whose password was set on day lastChange.
std::string formatShadow(std::string_view name, std::string_view password, long lastChange, bool cannotChange,
                         long expire);

// "name:privilege:mail".
std::string formatUserConf(std::string_view name, int privilege, std::string_view mail);
// Privilege and mail of a "/etc/zoltuser.conf" value; false with SLIB_E_FORMAT without ":".
bool parseUserConf(std::string_view value, int &privilege, std::string &mail, bool &hasMail);

// "name:uid:LM:NT:[U          ]:LCT-XXXXXXXX:".
std::string formatSmbPasswd(std::string_view name, long uid, std::string_view lm, std::string_view nt, long when);


// Colon encoding of descriptions (";" -> ";;", ":" -> ";,") and its reverse.
std::string encodeColons(std::string_view text);
std::string decodeColons(std::string_view text);

}  // namespace zolt::user
