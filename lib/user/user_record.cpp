// The user record: one allocation holding the header and its six strings.
#include <string.h>

#include <string_view>

#include <zolt/sz_list.h>
#include <zolt/unicode.h>
#include <zolt/user.h>

#include "common/c_boundary.h"

namespace {

bool pointsInto(const ZOLTUSER *user, const char *text)
{
    // Strings inside the old block would be overwritten or moved by the reallocation, so
    // ZOLTUserAlloc refuses them.
    if (!user || !text) return false;
    const char *begin = reinterpret_cast<const char *>(user);
    return text >= begin && text < begin + user->cbAlloc;
}

}  // namespace

extern "C" int ZOLTUserAlloc(ZOLTUSER **ppUser, const char *szName, const char *szPasswd, int iUid, int iGid,
                             const char *szDesc, const char *szHome, const char *szShell, const char *szMail)
{
    if (!ppUser || !szName || !*szName) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserAlloc: no record or name");
    const char *texts[6] = {szName, szPasswd, szDesc, szHome, szShell, szMail};
    size_t need = sizeof(ZOLTUSER);
    for (const char *text : texts) {
        if (pointsInto(*ppUser, text)) return ZOLT_FAIL(-1, SLIB_E_PARAM, "ZOLTUserAlloc: string inside the record");
        // Each string costs its length plus a terminator, a null one a single byte for "".
        // Example: name "bob" and five nulls need sizeof(ZOLTUSER) + 4 + 5.
        need += (text ? strlen(text) : 0) + 1;
    }
    unsigned cbAlloc = *ppUser ? (*ppUser)->cbAlloc : 0;
    void *block = *ppUser;
    // *ppUser may be an existing record, which is grown or reused; on failure *ppUser takes
    // whatever block the call left.
    if (ZOLTCheckAndRealloc(&block, &cbAlloc, static_cast<unsigned>(need)) != 0) {
        *ppUser = static_cast<ZOLTUSER *>(block);
        return ZOLT_FAIL(-1, SLIBErrorGet(), "ZOLTCheckAndRealloc failed. zolterr=0x%04X", SLIBErrorGet());
    }
    ZOLTUSER *user = static_cast<ZOLTUSER *>(block);
    *ppUser = user;
    // The strings are packed right after the header, in the order of slots.
    char *at = reinterpret_cast<char *>(user + 1);
    char **slots[6] = {&user->szName, &user->szPasswd, &user->szDesc, &user->szHome, &user->szShell, &user->szMail};
    for (int i = 0; i < 6; ++i) {
        const size_t length = texts[i] ? strlen(texts[i]) : 0;
        memcpy(at, texts[i] ? texts[i] : "", length + 1);
        *slots[i] = at;
        at += length + 1;
    }
    user->uid = iUid;
    user->gid = iGid;
    // The remaining fields are reset, so a reused record keeps nothing of its previous user.
    user->iExpire = -1;
    user->iCannotChangePasswd = 0;
    user->iType = strchr(szName, '\\') ? ZOLT_USER_DOMAIN : ZOLT_USER_LOCAL;
    user->iPrivilege = 0;
    user->cbAlloc = cbAlloc;
    return 0;
}

extern "C" int ZOLTUserIsValidName(const char *szName)
{
    if (!szName || !*szName) return 0;
    const std::string_view text(szName);
    // A name may not start with a space or "-" nor end with a space; besides ASCII letters,
    // digits, ".", "-", "_" and space, any byte of 0x80 or above passes, and the length limit
    // counts UTF-8 characters, not bytes.
    if (text.front() == ' ' || text.front() == '-' || text.back() == ' ') return 0;
    for (unsigned char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_' || c == ' ' || c >= 0x80;
        if (!allowed) return 0;
    }
    const int chars = SLIBUnicodeUTF8StrCountChar(szName);
    return chars > 0 && chars <= ZOLT_USER_NAME_MAX_CHARS ? 1 : 0;
}
