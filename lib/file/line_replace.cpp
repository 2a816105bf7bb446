// Replacing a text everywhere in a file.
#include <limits.h>

#include <cstdint>
#include <string_view>

#include <zolt/error.h>
#include <zolt/line_file.h>

#include "common/error_site.h"
#include "common/file_rewrite.h"
#include "common/line_reader.h"

extern "C" int SLIBFileReplaceSubStr(const char *path, const char *oldText, const char *newText)
{
    if (!path || !oldText || !newText || !*oldText) {
        ZOLT_SET_ERR(SLIB_E_PARAM);
        return -1;
    }
    zolt::FileRewrite rewrite;
    if (!rewrite.begin(path)) return -1;
    zolt::LineReader reader(rewrite.in());
    const std::string_view from(oldText), to(newText);
    uint64_t count = 0;
    while (reader.next()) {
        std::string_view rest = reader.line();
        for (size_t pos; (pos = rest.find(from)) != std::string_view::npos; ++count) {
            if (!rewrite.write(rest.substr(0, pos)) || !rewrite.write(to)) return -1;
            rest.remove_prefix(pos + from.size());  // the replacement is not scanned again
        }
        if (!rewrite.write(rest)) return -1;
    }
    if (reader.failed()) {
        ZOLT_SET_ERR(SLIB_E_READ);
        return -1;
    }
    if (count == 0) {  // the temporary file goes with the rewrite; the target is untouched
        ZOLT_SET_ERR(SLIB_E_NOTFOUND);
        return 0;
    }
    if (!rewrite.commit()) return -1;
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
