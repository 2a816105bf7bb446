// Telling that the old firmware could not be put back and where it is kept.
#include "flash_outcome.h"

#include <string>

#include "driver_message.h"
#include "flash_write.h"
#include "progress.h"
#include "run_context.h"
#include "update_log.h"

namespace updt {

void reportBackupKept()
{
    updt::RunContext &ctx = updt::currentRun();
    const std::string message = "The update failed and the flash could not be restored; the old firmware is kept in " +
                                std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR +
                                ". Do not restart the device before it is written back.";
    UPDT_NOTE("%s", message.c_str());
    UPDTLogWrite(message.c_str());
    if (UPDTStatusMessageSet(message.c_str()) < 0) UPDT_NOTE("cannot write the status message [%s]", message.c_str());
}

}  // namespace updt
