#include "unicode/icu_data.h"

#include <dlfcn.h>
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

bool holdsConverters(const std::string &dir) { return isDirectory(dir + "/" U_ICUDATA_NAME); }

// The installed directory as seen from the program file that holds this code: right for
// an installed libzolt.so wherever its tree was installed.
std::string besideProgramFile()
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<void *>(&useConverterData), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + ZOLT_ICU_DATA_FROM_LIB;
}

std::string chooseDirectory()
{
    // secure_getenv: a privileged program never takes converter files from its caller.
    if (const char *env = ::secure_getenv("ZOLT_ICU_DATA"); env != nullptr && *env != '\0') return env;
    if (std::string dir = besideProgramFile(); !dir.empty() && holdsConverters(dir)) return dir;
    if (holdsConverters(ZOLT_ICU_DATA_INSTALLED)) return ZOLT_ICU_DATA_INSTALLED;
    return ZOLT_ICU_DATA_BUILD;
}

}  // namespace

void useConverterData()
{
    static std::once_flag once;
    std::call_once(once, [] { u_setDataDirectory(chooseDirectory().c_str()); });
}

}  // namespace zolt::unicode
