// Looking up one key of a key/value file: SLIBFileGetKeyValue and SLIBFileCheckKeyValue.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include <zolt/key_value.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/regular_file.h"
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
    const zolt::UniqueFd in = zolt::openRegularFd(path, O_RDONLY);
    if (!in) return Lookup::Failed;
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
    if (reader.failed()) return ZOLT_FAIL_ERRNO(Lookup::Failed, SLIB_E_READ, "read(%s)", path);
    return found ? Lookup::Found : Lookup::Absent;
}

}  // namespace

extern "C" int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf, int iFlags)
{
    if (!szPath || !szKey || iFlags < 0 || cbBuf < 0 || (!szBuf && cbBuf != 0))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] {
        std::string value;
        switch (lookUp(szPath, szKey, (iFlags & 1) != 0, value)) {
        case Lookup::Failed:
            return -1;
        case Lookup::Absent:
            return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        case Lookup::Found:
            break;
        }
        // The size the value needs with its terminator; szBuf is only written when it fits.
        if (value.size() >= static_cast<size_t>(INT_MAX) || (szBuf && value.size() + 1 > static_cast<size_t>(cbBuf)))
            return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
        if (szBuf) memcpy(szBuf, value.c_str(), value.size() + 1);
        return static_cast<int>(value.size() + 1);
    });
}

extern "C" int SLIBFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected, int iIfMissing)
{
    if (!szPath || !szKey || !szExpected) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(0, [&] {
        std::string value;
        switch (lookUp(szPath, szKey, false, value)) {
        case Lookup::Failed:
            return 0;
        case Lookup::Absent:
            return ZOLT_FAIL_QUIET(iIfMissing, SLIB_E_NOTFOUND);
        case Lookup::Found:
            break;
        }
        return strcasecmp(value.c_str(), szExpected) == 0 ? 1 : 0;
    });
}
