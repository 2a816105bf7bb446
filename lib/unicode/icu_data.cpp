#include "unicode/icu_data.h"

#include <sys/stat.h>
#include <unicode/putil.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace zolt::unicode {
namespace {

bool isDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string chooseDirectory()
{
    // secure_getenv: a privileged program never takes converter files from its caller.
    if (const char *env = ::secure_getenv("ZOLT_ICU_DATA"); env != nullptr && *env != '\0') return env;
    const std::string installed = ZOLT_ICU_DATA_INSTALLED;
    if (isDirectory(installed + "/" U_ICUDATA_NAME)) return installed;
    return ZOLT_ICU_DATA_BUILD;
}

const std::string &directory()
{
    static const std::string dir = chooseDirectory();
    return dir;
}

}  // namespace

void useConverterData()
{
    static std::once_flag once;
    std::call_once(once, [] { u_setDataDirectory(directory().c_str()); });
}

const char *converterDataDirectory() { return directory().c_str(); }

}  // namespace zolt::unicode
