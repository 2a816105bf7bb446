/*
 * Lets a name be added only when it is already in Unicode NFC, logging the set's own invalid-name
 * code when it is not.
 */
#include "account/account_name.h"

#include <string>

#include "common/fail.h"
#include "unicode/normal_form.h"

namespace zolt::account {

bool acceptsNewName(std::string_view name, int nameCode)
{
    const int normal = unicode::isNfc(name);
    if (normal < 0) return false;
    if (normal == 0) return ZOLT_FAIL(false, nameCode, "name [%s] is not in Unicode normal form C", std::string(name).c_str());
    return true;
}

}  // namespace zolt::account
