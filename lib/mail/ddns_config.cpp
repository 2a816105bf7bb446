// The DDNS entries of "/etc/ddns.conf" (one section per provider entry).
#include <errno.h>
#include <string.h>

#include <zolt/error.h>
#include <zolt/mail.h>
#include <zolt/section_file.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/log.h"
#include "string/sz_owner.h"

namespace {

constexpr char kFunction[] = "ZOLTDDNSConfigGet";

// Copies at most N-1 bytes and always terminates, so a longer text is cut without notice.
template <size_t N>
void copyField(char (&field)[N], const char *text)
{
    strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// 1 when the section of name exists and all three keys were read, 0 when the section yields no
// entries, -1 on failure. A missing key still gives -1, but the name and the other fields are
// filled.
int ddnsConfigGet(const char *name, ZOLTDDNS *out)
{
    if (!name || !out) return ZOLT_FAIL_QUIET(-1, SLIB_E_PARAM);
    zolt::SzHashOwner entries(PshSLIBSzHashAlloc(1024));
    if (!entries) {
        zolt::logf(LOG_ERR,
                   "%s(%s:%d): Failed to allocate hash for name %s in file %s, errno=%s/%d, zolt_error=[%X]\n",
                   kFunction, __FILE_NAME__, __LINE__, name, ZOLT_DDNS_CONF, strerror(errno), errno, SLIBErrorGet());
        return -1;
    }
    const int count = SLIBFileGetSection(ZOLT_DDNS_CONF, name, entries.addr());
    if (count < 0) {
        zolt::logf(LOG_ERR, "%s(%s:%d): Failed to get section from %s by name %s , ret=%d, errno=%s/%d\n", kFunction,
                   __FILE_NAME__, __LINE__, ZOLT_DDNS_CONF, name, count, strerror(errno), errno);
        return -1;
    }
    // No entries: out is left exactly as the caller passed it.
    if (count == 0) return 0;
    copyField(out->szName, name);
    int result = 1;
    struct Field {
        const char *key;
        char *dest;
        size_t size;
    } fields[] = {{"hostname", out->szHostname, sizeof out->szHostname},
                  {"username", out->szUsername, sizeof out->szUsername},
                  {"passwd", out->szPasswd, sizeof out->szPasswd}};
    for (const Field &field : fields) {
        const char *value = SzSLIBSzHashGetValue(entries.get(), field.key);
        if (!value) {
            zolt::logf(LOG_ERR, "%s(%s:%d): Failed to get by key %s by name %s at %s, errno=%s/%d\n", kFunction,
                       __FILE_NAME__, __LINE__, field.key, name, ZOLT_DDNS_CONF, strerror(errno), errno);
            // The loop goes on rather than returning, so the remaining keys are still copied; the
            // field of a missing key keeps whatever it held before.
            result = -1;
            continue;
        }
        // Cut to the field's size less one, with the last byte forced to the terminator.
        strncpy(field.dest, value, field.size - 1);
        field.dest[field.size - 1] = '\0';
    }
    return result;
}

}  // namespace

extern "C" int ZOLTDDNSConfigGet(const char *szName, ZOLTDDNS *pOut)
{
    return ZOLT_C_BOUNDARY(-1, [&] { return ddnsConfigGet(szName, pOut); });
}
