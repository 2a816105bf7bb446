// Looking up one key of a key/value file: SLIBFileGetKeyValue and SLIBFileCheckKeyValue.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include <zolt/key_value.h>

#include "common/error_site.h"
#include "common/unique_fd.h"
#include "file/key_line.h"
#include "common/line_reader.h"

namespace {

enum class Lookup { Found, Absent, Failed };

// Reads the value of key from path. The first line assigning the key decides, or with
// lastWins the last line assigning it that gives a value; a line with nothing after its
// "=" gives no value and leaves what an earlier line gave.
Lookup lookUp(const char *path, const char *key, bool lastWins, std::string &value)
{
    zolt::UniqueFile in(fopen(path, "re"));
    if (!in) {
        ZOLT_SET_ERR(SLIB_E_OPEN);
        return Lookup::Failed;
    }
    bool found = false;
    zolt::LineReader reader(in.get());
    while (reader.next()) {
        if (!zolt::kv::mayAssignKey(reader.line(), key)) continue;
        const zolt::kv::LineParts parts = zolt::kv::splitLine(zolt::kv::lineText(reader.line()));
        if (!zolt::kv::assignsKey(parts, key)) continue;
        if (zolt::kv::givesValue(parts)) {
            value = zolt::kv::trimmed(parts.value);
            found = true;
        }
        if (!lastWins) break;
    }
    if (reader.failed()) {
        // A directory opens, but reading it fails.
        ZOLT_SET_ERR(errno == EISDIR ? SLIB_E_OPEN : SLIB_E_READ);
        return Lookup::Failed;
    }
    return found ? Lookup::Found : Lookup::Absent;
}

}  // namespace

extern "C" int SLIBFileGetKeyValue(const char *path, const char *key, char *buf, int size, int flags)
{
    if (!path || !key || flags < 0 || size < 0 || (!buf && size != 0)) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    try {
        std::string value;
        switch (lookUp(path, key, (flags & 1) != 0, value)) {
        case Lookup::Failed:
            return -1;
        case Lookup::Absent:
            ZOLT_SET_ERR(SLIB_E_NOTFOUND);
            return 0;
        case Lookup::Found:
            break;
        }
        // The size the value needs with its terminator; buf is only written when it fits.
        if (value.size() >= static_cast<size_t>(INT_MAX) || (buf && value.size() + 1 > static_cast<size_t>(size))) {
            ZOLT_SET_ERR(SLIB_E_BUFSIZE);
            return -1;
        }
        if (buf) memcpy(buf, value.c_str(), value.size() + 1);
        return static_cast<int>(value.size() + 1);
    } catch (const std::bad_alloc &) {
        ZOLT_SET_ERR(SLIB_E_NOMEM);
        return -1;
    }
}

extern "C" int SLIBFileCheckKeyValue(const char *path, const char *key, const char *expected, int ifMissing)
{
    if (!path || !key || !expected) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return 0;
    }
    try {
        std::string value;
        switch (lookUp(path, key, false, value)) {
        case Lookup::Failed:
            return 0;
        case Lookup::Absent:
            ZOLT_SET_ERR(SLIB_E_NOTFOUND);
            return ifMissing;
        case Lookup::Found:
            break;
        }
        return strcasecmp(value.c_str(), expected) == 0 ? 1 : 0;
    } catch (const std::bad_alloc &) {
        ZOLT_SET_ERR(SLIB_E_NOMEM);
        return 0;
    }
}
