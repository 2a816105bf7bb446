#include "status_keys.h"

namespace {

constexpr const char *kStatusKeys[UPDT_RESULT_COUNT] = {
    "upgrade_success",      "error_dirop",          "error_dirop",          "error_dirop",
    "error_bootmediaop",    "error_bootmediaop",    "error_read_ver",       "error_read_patch_ver",
    "error_read_mod",       "error_read_patch_mod", "error_version",        "error_model",
    "error_company",        "error_patch",          "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_memory",
    "error_reboot",
};

}  // namespace

const char *SzUPDTStatusKey(int result)
{
    return result >= 0 && result < UPDT_RESULT_COUNT ? kStatusKeys[result] : nullptr;
}
