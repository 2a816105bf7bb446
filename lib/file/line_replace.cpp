// Replacing a text everywhere in a file.
#include <limits.h>
#include <string.h>

#include <cstdint>
#include <string_view>

#include <zolt/error.h>
#include <zolt/line_file.h>

#include "common/c_boundary.h"
#include "common/fail.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"

extern "C" int SLIBFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew)
{
    return ZOLT_C_BOUNDARY(-1, [&] {
        // An empty szOld is refused, because find would match it at offset 0 forever without
        // consuming any text.
        if (!szPath || !szOld || !szNew || !*szOld) return ZOLT_FAIL(-1, SLIB_E_PARAM, "bad parameters");
        // A line end in szNew would add lines of the caller's choosing to the file.
        if (strchr(szNew, '\n')) return ZOLT_FAIL(-1, SLIB_E_PARAM, "the new text holds a line end");
        zolt::FileRewrite rewrite;
        if (!rewrite.begin(szPath)) return -1;
        zolt::LineReader reader(rewrite.in());
        const std::string_view from(szOld), to(szNew);
        uint64_t count = 0;
        // Each line is searched on its own, so a szOld that spans a line end never matches.
        while (reader.next()) {
            std::string_view rest = reader.line();
            // Matches do not overlap: in the line "aaa" with szOld "aa", one replacement is made
            // and "a" is kept.
            for (size_t pos; (pos = rest.find(from)) != std::string_view::npos; ++count) {
                if (!rewrite.write(rest.substr(0, pos)) || !rewrite.write(to)) return -1;
                rest.remove_prefix(pos + from.size());  // the replacement is not scanned again
            }
            if (!rewrite.write(rest)) return -1;
        }
        if (reader.failed()) return ZOLT_FAIL_ERRNO(-1, SLIB_E_READ, "read(%s)", szPath);
        if (count == 0) {  // the temporary file goes with the rewrite; the target is untouched
            return ZOLT_FAIL_QUIET(0, SLIB_E_NOTFOUND);
        }
        if (!rewrite.commit()) return -1;
        // The return is the number of replacements, capped at INT_MAX to fit an int.
        return count > INT_MAX ? INT_MAX : static_cast<int>(count);
    });
}
