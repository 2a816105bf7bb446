// Looking up one key of a key/value file: SLIBFileGetKeyValue and SLIBFileCheckKeyValue.
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include <zolt/key_value.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "file/key_line.h"
#include "file/key_value_lookup.h"
#include "common/line_reader.h"

namespace zolt::kv {

// In first-wins mode the scan stops as soon as every key is decided. With lastWins, decided is
// never set, so the whole file is read.
Lookup lookUpKeys(const char *path, const char *const keys[], std::optional<std::string> values[], size_t count,
                  bool lastWins, bool *missing)
{
    const zolt::UniqueFd in = zolt::openRegularFd(path, O_RDONLY, missing);
    if (!in) return Lookup::Failed;
    std::vector<bool> decided(count, false);
    size_t open = count;
    zolt::LineReader reader(in.get());
    while (open > 0 && reader.next()) {
        for (size_t k = 0; k < count; ++k) {
            // splitLine runs only on lines that mayAssignKey lets through.
            if (decided[k] || !mayAssignKey(reader.line(), keys[k])) continue;
            const LineParts parts = splitLine(lineText(reader.line()));
            if (!assignsKey(parts, keys[k])) continue;
            // A line like "a=" decides the key without giving it a value. With "a=" followed by
            // "a=1", first-wins returns Absent, but lastWins yields "1".
            if (givesValue(parts)) values[k] = trimmed(parts.value);
            if (!lastWins) {
                decided[k] = true;
                --open;
            }
        }
    }
    // A read error outweighs any values already found.
    if (reader.failed()) return ZOLT_FAIL_ERRNO(Lookup::Failed, SLIB_E_READ, "read(%s)", path);
    // One key without a value makes the result Absent, but the values that were found stay filled.
    for (size_t k = 0; k < count; ++k)
        if (!values[k]) return Lookup::Absent;
    return Lookup::Found;
}

}  // namespace zolt::kv

namespace {

using zolt::kv::Lookup;

// Reads the value of one key of path (see lookUpKeys).
Lookup lookUp(const char *path, const char *key, bool lastWins, std::string &value)
{
    std::optional<std::string> found;
    const Lookup result = zolt::kv::lookUpKeys(path, &key, &found, 1, lastWins);
    // When the key is not found, value is left untouched.
    if (found) value = std::move(*found);
    return result;
}

}  // namespace

extern "C" int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf, int iFlags)
{
    if (!szPath || !szKey || iFlags < 0 || cbBuf < 0 || (!szBuf && cbBuf != 0))
        return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(-1, [&] {
        std::string value;
        // Bit 1 of iFlags selects the last assignment instead of the first.
        switch (lookUp(szPath, szKey, (iFlags & 1) != 0, value)) {
        case Lookup::Failed:
            return -1;
        case Lookup::Absent:
            // An absent key returns 0 quietly, with SLIB_E_NOTFOUND recorded.
            return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        case Lookup::Found:
            break;
        }
        // The size the value needs with its terminator; szBuf is only written when it fits.
        if (value.size() >= static_cast<size_t>(INT_MAX) || (szBuf && value.size() + 1 > static_cast<size_t>(cbBuf)))
            return ZOLT_FAIL(-1, SLIB_E_BUFSIZE, "result does not fit the buffer");
        if (szBuf) memcpy(szBuf, value.c_str(), value.size() + 1);
        // The return counts the terminator: the value "abc" gives 4. A null szBuf with cbBuf 0
        // asks only for this size.
        return static_cast<int>(value.size() + 1);
    });
}

extern "C" int SLIBFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected, int iIfMissing)
{
    if (!szPath || !szKey || !szExpected) return ZOLT_FAIL(0, SLIB_E_PARAM, "bad parameters");
    return ZOLT_C_BOUNDARY(0, [&] {
        std::string value;
        // A check always uses the first assignment.
        switch (lookUp(szPath, szKey, false, value)) {
        case Lookup::Failed:
            return 0;
        case Lookup::Absent:
            // A key whose line gives no value also yields iIfMissing.
            return ZOLT_FAIL_QUIET(iIfMissing, SLIB_E_NOTFOUND);
        case Lookup::Found:
            break;
        }
        // The comparison ignores ASCII case. A read failure returns 0, the same as a mismatch.
        return strcasecmp(value.c_str(), szExpected) == 0 ? 1 : 0;
    });
}
