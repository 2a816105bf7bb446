/*
 * Converts share records between three forms: a caller's ZOLTSHARE, a compact ZOLTSHARE whose six
 * texts sit in one block right after the struct, and a packed cache value. ZOLTShareAlloc checks a
 * caller's record and builds the compact copy through fillShare, and packShare turns a record into
 * a cache value. unpackShare and packedLists read cache values through packedTexts, which checks
 * every offset before a text is used. The rest holds the rules for share names, and the mapping
 * between a share type and the configuration's guest-ok and writeable values.
 */
#include "share/share_record.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include <zolt/sz_list.h>
#include <zolt/unicode.h>
#include <zolt/user.h>

#include "common/c_boundary.h"
#include "account/account_file.h"

namespace zolt::share {

namespace {

// The texts always come in this order: name, comment, path, invalid users, write list, read list.
// textsOf, fillShare's slots and packShare's offsets all use it, and packedLists takes indexes 3
// to 5.
constexpr int kTexts = 6;

// A null text becomes "", so copies and packed records never hold nulls, and an unpacked record
// gives "" where the caller passed null.
const char *const *textsOf(const ZOLTSHARE &share, const char *out[kTexts])
{
    const char *in[kTexts] = {share.szName, share.szComment, share.szPath, share.szInvalidUsers, share.szWriteList, share.szReadList};
    for (int i = 0; i < kTexts; ++i) out[i] = in[i] ? in[i] : "";
    return out;
}

// Builds a record of the given texts and numbers into *out (grown as needed).
bool fillShare(ZOLTSHARE **out, const std::string_view texts[kTexts], int32_t fType, int32_t browseable, int32_t ftp)
{
    // Each text takes its bytes plus a NUL after the struct: name "a", path "/x" and four empty
    // texts need sizeof(ZOLTSHARE) + 9.
    size_t need = sizeof(ZOLTSHARE);
    for (int i = 0; i < kTexts; ++i) need += texts[i].size() + 1;
    // An existing block's recorded capacity is passed on, so an unpack into a reused record only
    // grows the block when the new record needs more room.
    unsigned cbAlloc = *out ? static_cast<unsigned>((*out)->cbAlloc) : 0;
    void *block = *out;
    if (ZOLTCheckAndRealloc(&block, &cbAlloc, static_cast<unsigned>(need)) != 0) {
        *out = static_cast<ZOLTSHARE *>(block);
        return ZOLT_FAIL(false, SLIBErrorGet(), "ZOLTCheckAndRealloc failed. zolterr=0x%04X", SLIBErrorGet());
    }
    ZOLTSHARE *share = static_cast<ZOLTSHARE *>(block);
    *out = share;
    char **slots[kTexts] = {&share->szName, &share->szComment, &share->szPath, &share->szInvalidUsers, &share->szWriteList, &share->szReadList};
    char *at = reinterpret_cast<char *>(share + 1);
    for (int i = 0; i < kTexts; ++i) {
        memcpy(at, texts[i].data(), texts[i].size());
        at[texts[i].size()] = '\0';
        *slots[i] = at;
        at += texts[i].size() + 1;
    }
    share->iFType = fType;
    share->iBrowseable = browseable;
    share->iFTPFlags = ftp;
    // cbAlloc keeps the capacity for the next reuse, and cbSize the bytes this record fills.
    share->cbAlloc = static_cast<int32_t>(cbAlloc);
    share->cbSize = static_cast<int32_t>(need);
    return true;
}

template <typename T>
void put(std::string &out, T value)
{
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}

constexpr size_t kPackedHeader = 11 * sizeof(int32_t);  // six offsets, five numbers

}  // namespace

// Offsets count from just after the leading zero int32. Name "a", path "/x" and four empty texts
// give a 9-byte body and offsets 44, 46, 47, 50, 51 and 52. The two sizes written last are then 57
// (the whole value) and 53 (the value without its leading int32).
std::string packShare(const ZOLTSHARE &share)
{
    const char *texts[kTexts];
    textsOf(share, texts);
    std::string body;
    uint32_t offsets[kTexts];
    for (int i = 0; i < kTexts; ++i) {
        offsets[i] = static_cast<uint32_t>(kPackedHeader + body.size());
        body.append(texts[i]).push_back('\0');
    }
    std::string packed;
    put(packed, int32_t{0});
    for (uint32_t offset : offsets) put(packed, offset);
    put(packed, share.iFType);
    put(packed, share.iBrowseable);
    put(packed, share.iFTPFlags);
    put(packed, static_cast<int32_t>(sizeof(int32_t) + kPackedHeader + body.size()));
    put(packed, static_cast<int32_t>(kPackedHeader + body.size()));
    return packed + body;
}

namespace {

// The texts and numbers of a packed record, read in place: null when the record is whole,
// else why it is damaged.
const char *packedTexts(std::string_view packed, std::string_view texts[kTexts], int32_t fields[11])
{
    // At least the leading int32 and the 44-byte header must be present: 48 bytes.
    if (packed.size() < sizeof(int32_t) + kPackedHeader) return "share record too short";
    const std::string_view record = packed.substr(sizeof(int32_t));
    memcpy(fields, record.data(), 11 * sizeof(int32_t));
    for (int i = 0; i < kTexts; ++i) {
        // Each offset must point past the header and inside the record, and a NUL must follow it
        // within the record. Otherwise a text would start in the header or run off the end. The
        // two stored sizes are not checked.
        const uint32_t offset = static_cast<uint32_t>(fields[i]);
        const size_t end = offset < record.size() ? record.find('\0', offset) : std::string_view::npos;
        if (offset < kPackedHeader || end == std::string_view::npos) return "share record damaged";
        texts[i] = record.substr(offset, end - offset);
    }
    return nullptr;
}

}  // namespace

bool unpackShare(std::string_view packed, ZOLTSHARE **out)
{
    std::string_view texts[kTexts];
    int32_t fields[11];
    if (const char *damage = packedTexts(packed, texts, fields)) return ZOLT_FAIL(false, SLIB_E_FORMAT, "%s", damage);
    return fillShare(out, texts, fields[6], fields[7], fields[8]);
}

bool packedLists(std::string_view packed, std::string_view lists[3])
{
    std::string_view texts[kTexts];
    int32_t fields[11];
    if (packedTexts(packed, texts, fields)) return false;
    for (int i = 0; i < 3; ++i) lists[i] = texts[3 + i];
    return true;
}

// The match on "usbshare" ignores case and accepts only digits after it, none included:
// "USBShare12" is USB, "usbshare1x" is ordinary. The other names must match exactly, in lower
// case.
int shareKind(std::string_view name)
{
    if (name.size() >= 8 && strncasecmp(name.data(), "usbshare", 8) == 0 &&
        name.find_first_not_of("0123456789", 8) == std::string_view::npos)
        return ZOLT_SHARE_KIND_USB;
    if (name == "usbbackup") return ZOLT_SHARE_KIND_USB;
    if (name == "satashare" || name == "satabackup") return ZOLT_SHARE_KIND_SATA;
    return ZOLT_SHARE_KIND_ORDINARY;
}

bool reservedSection(std::string_view name)
{
    const std::string text(name);
    for (const char *reserved : {"global", "homes", "printers", "home"})
        if (strcasecmp(text.c_str(), reserved) == 0) return true;
    return false;
}

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool endsInBlank(std::string_view text)
{
    return !text.empty() && isspace(static_cast<unsigned char>(text.back()));
}

}  // namespace zolt::share

using namespace zolt;

// The limit counts UTF-8 characters, not bytes.
extern "C" int ZOLTShareIsValidName(const char *szName)
{
    // A share named like a section of the server's own (global settings, home
    // directories, printers) would become that section.
    return ZOLTUserIsValidName(szName) && SLIBUnicodeUTF8StrCountChar(szName) <= ZOLT_SHARE_NAME_MAX_CHARS &&
                   !share::reservedSection(szName)
               ? 1
               : 0;
}

extern "C" ZOLTSHARE *ZOLTShareAlloc(const ZOLTSHARE *pShare)
{
    return ZOLT_C_BOUNDARY(static_cast<ZOLTSHARE *>(nullptr), [&]() -> ZOLTSHARE * {
        // Name and path are required; comment and lists may be null and become "". The three
        // numbers must not be negative.
        if (!pShare || !pShare->szName || !pShare->szPath || pShare->iFType < 0 || pShare->iBrowseable < 0 ||
            pShare->iFTPFlags < 0)
            return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "ZOLTShareAlloc: bad parameters");
        if (!ZOLTShareIsValidName(pShare->szName)) return ZOLT_FAIL(nullptr, SLIB_E_SHARENAME, "share name [%s] is not valid", pShare->szName);
        if (pShare->szPath[0] != '/') return ZOLT_FAIL(nullptr, SLIB_E_PATH, "share path [%s] is not absolute", pShare->szPath);
        // The configuration cannot hold blanks at the end of a value: the path would read
        // back without them and name another folder.
        if (share::endsInBlank(pShare->szPath))
            return ZOLT_FAIL(nullptr, SLIB_E_PATH, "share path [%s] ends in a blank", pShare->szPath);
        const char *texts[6];
        share::textsOf(*pShare, texts);
        std::string_view views[6];
        for (int i = 0; i < 6; ++i) {
            // Each text becomes one line of the configuration: none may add a line or a section.
            if (!account::fitsLine(texts[i])) return ZOLT_FAIL(nullptr, SLIB_E_PARAM, "share %s: a text holds a line end", pShare->szName);
            views[i] = texts[i];
        }
        ZOLTSHARE *copy = nullptr;
        // copy starts null, so fillShare allocates a fresh block, which the caller frees.
        if (!share::fillShare(&copy, views, pShare->iFType, pShare->iBrowseable, pShare->iFTPFlags)) {
            free(copy);
            return nullptr;
        }
        return copy;
    });
}

// Bits are tried from the widest access down, so a type with both GUEST_WRITE and GUEST_READ gives
// "yes"/"yes". Four bytes hold "yes" with its NUL.
extern "C" int ShareFTypeSetToConf(int fType, char *szGuestOk, int cbGuestOk, char *szWriteable, int cbWriteable)
{
    if (!szGuestOk || !szWriteable || cbGuestOk < 4 || cbWriteable < 4)
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "ShareFTypeSetToConf: bad parameters");
    const char *guest, *write;
    if (fType & ZOLT_SHARE_GUEST_WRITE) guest = "yes", write = "yes";
    else if (fType & ZOLT_SHARE_GUEST_READ) guest = "yes", write = "no";
    else if (fType & ZOLT_SHARE_NO_GUEST) guest = "no", write = "no";
    else return ZOLT_FAIL(-1, SLIB_E_SHARETYPE, "share type %d has no access bit", fType);
    snprintf(szGuestOk, static_cast<size_t>(cbGuestOk), "%s", guest);
    snprintf(szWriteable, static_cast<size_t>(cbWriteable), "%s", write);
    return 0;
}

// The inverse of ShareFTypeSetToConf, matching exact lower-case values. "no"/"yes", another value
// or a null gives -1.
extern "C" int ShareFTypeGetFromConf(const char *szGuestOk, const char *szWriteable)
{
    if (szGuestOk && szWriteable) {
        if (strcmp(szGuestOk, "yes") == 0 && strcmp(szWriteable, "yes") == 0) return ZOLT_SHARE_GUEST_WRITE;
        if (strcmp(szGuestOk, "yes") == 0 && strcmp(szWriteable, "no") == 0) return ZOLT_SHARE_GUEST_READ;
        if (strcmp(szGuestOk, "no") == 0 && strcmp(szWriteable, "no") == 0) return ZOLT_SHARE_NO_GUEST;
    }
    return ZOLT_FAIL_QUIET(-1, SLIB_E_SYSCALL);
}
