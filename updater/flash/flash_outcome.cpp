// Telling that the old firmware could not be put back and where it is kept.
#include "flash_outcome.h"

#include <unistd.h>

#include <string>

#include "driver_message.h"
#include "common/remove_tree.h"
#include "file_ops.h"
#include "flash_write.h"
#include "progress.h"
#include "run_context.h"
#include "update_log.h"

namespace updt {

void reportBackupKept()
{
    // The message is built once, so the log, the update log and the status message read the same.
    updt::RunContext &ctx = updt::currentRun();
    const std::string message = "The update failed and the flash could not be restored; the old firmware is kept in " +
                                std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR +
                                ". Do not restart the device before it is written back.";
    UPDT_NOTE("%s", message.c_str());
    UPDTLogWrite(message.c_str());
    // A status message that cannot be set is noted, and the function still returns normally.
    if (UPDTStatusMessageSet(message.c_str()) < 0) UPDT_NOTE("cannot write the status message [%s]", message.c_str());
}

void moveSystemArchive(const RunContext &ctx, const char *caller)
{
    const std::string archive = std::string(ctx.gszPackageDir) + "/hda1.tgz";
    // A package without the archive is not a fault: nothing is moved or logged.
    if (access(archive.c_str(), F_OK) != 0) return;
    if (!moveFile(archive, std::string(ctx.gszVolumePath) + "/ZoltUpgrade.tar.gz"))
        UPDT_LOG_IN(caller, "mv %s to %s/%s fail.", archive.c_str(), ctx.gszVolumePath, "ZoltUpgrade.tar.gz");
}

void removeBackupDirectory(const RunContext &ctx)
{
    // This is the same directory that reportBackupKept's message names.
    const std::string backup = std::string(ctx.gszPackageDir) + "/" + UPDT_BACKUP_DIR;
    UPDT_NOTE("remove the backup [%s]", backup.c_str());
    if (!zolt::removeTree(backup)) UPDT_NOTE("the backup [%s] could not be removed whole", backup.c_str());
}

}  // namespace updt
